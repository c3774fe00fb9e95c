// A card's log: the frame every log screen shares, the viewer, the missing-log question and the
// entry of a new dated entry.
#include <string>
#include <vector>

#include "charset/cp437.h"
#include "console/idioms.h"
#include "console/palette.h"
#include "screens/card_display.h"
#include "screens/pager.h"
#include "screens/screens.h"
#include "store/log_file.h"
#include "store/store_error.h"
#include "store/values.h"

namespace qcf {

namespace {

constexpr int kHeadRow = 4;
constexpr int kFirstBoxRow = 8;
constexpr int kBoxStep = 3;
constexpr int kViewerBoxes = 4;
constexpr int kTextCol = 7;

// Draws the log frame below the header bar: the card's number, name and company, and `boxes`
// entry boxes of two rows each. Leaves the colours at those of the boxes' inside.
void drawLogFrame(Console& con, const ShownCard& card, int boxes) {
    drawCardHead(con, kHeadRow, card.number, card.record);
    const CardField& company = cardField(&ContactRecord::company);
    drawFieldBar(con, kHeadRow, company);
    con.moveTo(kHeadRow + company.rowOffset, company.valueCol);
    con.write(card.record.company);

    for (int k = 0; k < boxes; ++k) {
        const int a = kFirstBoxRow + kBoxStep * k;
        for (int row : {a, a + 1}) {
            con.writeAt(row, 5, palette::kLabel, std::string(70, ' '));
        }
        con.setColour(palette::kScreen);
        con.moveTo(a, 75);
        con.write(std::string(1, glyph::kLowerHalf));
        con.moveTo(a + 1, 75);
        con.write(std::string(1, glyph::kFullBlock));
        con.moveTo(a + 2, 6);
        con.write(std::string(70, glyph::kUpperHalf));
        for (int row : {a, a + 1}) {
            con.writeAt(row, 6, palette::kValue, std::string(68, ' '));
        }
    }
}

std::string twoDigits(int v) {
    const int n = ((v % 100) + 100) % 100;
    return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// A notice for a failure the user must know of; then the main menu.
Next tellAndLeave(Services& s, const std::string& text) {
    shadowedPrompt(s.con, 20, 2, " " + text + " ", palette::kMenu);
    shadowedPrompt(s.con, 22, 2, " Press any key. ", palette::kMenu);
    s.con.waitAnyKey();
    return go::MainMenu{};
}

// " Do you wish to create one [Y/N]? ": Y or N, or empty when another key was pressed (the
// log is then looked for again, without the bell).
char missingLogPrompt(Services& s) {
    headerBar(s.con, s.clock);
    shadowedPrompt(s.con, 6, 28, " No log for this record! ", palette::kMenu);
    const std::string key =
        askKeyChoice(s.con, 8, 23, " Do you wish to create one [Y/N]? ", palette::kValue);
    return key == "Y" || key == "N" ? key[0] : '\0';
}

// The notice for a log that cannot be read. A damaged log's reason names no file, so the
// notice does; an open that failed names the file itself, and the line must fit the screen.
std::string logTrouble(std::string_view number, StoreErrorKind kind, std::string_view why) {
    const std::string name = kind == StoreErrorKind::Damaged ? logFileName(number) + " " : "";
    return "The log " + name + "cannot be read: " + std::string(why) + ".";
}

}  // namespace

std::string logStamp(const DateTime& t) {
    return twoDigits(t.month) + "/" + twoDigits(t.day) + "/" + twoDigits(t.year) + " - " +
           twoDigits(t.hour) + ":" + twoDigits(t.minute) + ": ";
}

Next logViewer(Services& s, const go::ViewLog& at) {
    LogRead log;
    for (;;) {
        headerBar(s.con, s.clock);
        drawLogFrame(s.con, at.shown, kViewerBoxes);
        try {
            log = readLogWhileWhole(s.dataDir, at.shown.number);
            break;
        } catch (const StoreError& e) {
            // Only a log that is not there is asked about; a log that cannot be opened is said
            // as it is, and nothing is written.
            if (e.kind() != StoreErrorKind::NotFound) {
                return tellAndLeave(s, logTrouble(at.shown.number, e.kind(), e.what()));
            }
        }
        const char answer = missingLogPrompt(s);
        if (answer == 'Y') return go::LogEntry{at.shown};
        if (answer == 'N') return go::MainMenu{};
    }
    // A damaged log (one cut short in an entry, say) shows the whole entries before the damage,
    // and the damage is said on the last page.
    const std::string damage = log.damage.empty() ? "" : logTrouble(at.shown.number, StoreErrorKind::Damaged, log.damage);
    if (log.entries.empty() && !damage.empty()) return tellAndLeave(s, damage);

    // Every entry is shown, however long the log has grown: paging needs no table of its own.
    const Pager pager{log.entries.size(), kViewerBoxes, AfterFullPage::AnotherPageOnlyForMore};
    const std::span<const LogEntry> all(log.entries);
    for (std::size_t page = 0; page < pager.pageCount(); ++page) {
        if (page > 0) {
            headerBar(s.con, s.clock);
            drawLogFrame(s.con, at.shown, kViewerBoxes);
        }
        int a = kFirstBoxRow;
        for (const LogEntry& e : pager.itemsOf(all, page)) {
            s.con.writeAt(a, kTextCol, palette::kValue, e.firstLine);
            s.con.writeAt(a + 1, kTextCol, palette::kValue, e.secondLine);
            a += kBoxStep;
        }
        if (pager.isLast(page) && !damage.empty()) shadowedPrompt(s.con, 20, 2, " " + damage + " ", palette::kMenu);
        shadowedPrompt(s.con, 22, 2,
                       pager.isLast(page) ? " Press Any Key to Continue... "
                                          : " More log entries on file. Press any key. ",
                       palette::kLogPaging);
        s.con.waitAnyKey();
    }
    return go::MainMenu{};
}

Next logEntryForm(Services& s, const go::LogEntry& at) {
    headerBar(s.con, s.clock);
    drawLogFrame(s.con, at.shown, 1);
    // The stamp is the moment the form was drawn, also when it is finished after midnight.
    const std::string stamp = logStamp(s.clock.now());
    s.con.writeAt(kFirstBoxRow, kTextCol, palette::kValue, stamp);
    s.con.moveTo(kFirstBoxRow, kTextCol + static_cast<int>(stamp.size()));
    const std::string first = storableValue(s.con.readLine());
    s.con.moveTo(kFirstBoxRow + 1, kTextCol);
    s.con.setColour(palette::kValue);
    const std::string second = storableValue(s.con.readLine());
    try {
        appendLogEntry(s.dataDir, at.shown.number, LogEntry{stamp + first, second});
    } catch (const StoreError& e) {
        // The entry is not lost silently: the user is told, and the log stays as it was.
        return tellAndLeave(s, "The entry was not saved: " + std::string(e.what()) + ".");
    }
    return go::MainMenu{};
}

}  // namespace qcf
