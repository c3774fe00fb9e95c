// Key 3: the start-number prompt, the record views with their menus, and the edit menu.
#include <string>

#include "console/idioms.h"
#include "console/palette.h"
#include "screens/card_display.h"
#include "screens/entry_rules.h"
#include "screens/screens.h"

namespace qcf {

namespace {

// Offered under a card reached from the start-number prompt; B is accepted only when the current
// row is above 1.
constexpr std::string_view kBrowseMenu = " [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? ";
constexpr std::string_view kSingleMenu = " [E]dit, [P]rint or [M]enu ";

// Blanks the menu rows under the card.
void clearMenuRows(Console& con) {
    // Rows 22 and 23 from column 1, 77 blanks each; the edit menu clears them before asking and
    // again once R or L is chosen.
    for (int row : {22, 23}) {
        con.writeAt(row, 1, palette::kScreen, std::string(77, ' '));
    }
}

// Shown when N is pressed on the last row; after any key it returns to the main menu instead of
// opening a row past the count.
Next lastRecordMessage(Services& s) {
    headerBar(s.con, s.clock);
    shadowedPrompt(s.con, 6, 18, " That was the last record.  Press any key... ", palette::kValue);
    s.con.waitAnyKey();
    return go::MainMenu{};
}

// The browse menu under the card; B on the first card is refused like a key without a use.
Next browseMenu(Services& s, const RecordIndex& index, CurrentRecord current,
                const ShownCard& shown) {
    const char key = askUntilOffered(s.con, current.row > 1 ? "EPNBM" : "EPNM", [&] {
        return askKeyChoice(s.con, 22, 5, kBrowseMenu, palette::kMenu);
    });
    switch (key) {
        case 'E':
            return go::EditMenu{current, shown};
        case 'P':
            return go::Print{shown};
        case 'N':
            // Example: on row 5 of 5 cards, 6 > 5, so the message is shown rather than a view of a
            // row without a record.
            if (current.row + 1 > index.count()) return lastRecordMessage(s);
            return go::RecordView{{current.row + 1, ViewMode::Browse}};
        case 'B':
            // Reached only when row > 1, because B is not offered otherwise, so the new row is at
            // least 1.
            return go::RecordView{{current.row - 1, ViewMode::Browse}};
        // The only letter left here is M.
        default:
            return go::MainMenu{};
    }
}

Next singleRecordMenu(Services& s, CurrentRecord current, const ShownCard& shown) {
    const char key = askUntilOffered(
        s.con, "EPM", [&] { return askKeyChoice(s.con, 22, 5, kSingleMenu, palette::kMenu); },
        [&] {
            // Only the menu text is blanked before it is asked again; its shadow stays.
            s.con.writeAt(22, 5, palette::kScreen, std::string(kSingleMenu.size(), ' '));
        });
    switch (key) {
        case 'E':
            return go::EditMenu{current, shown};
        case 'P':
            return go::Print{shown};
        default:
            // The single-record view has no N or B; M leads to the log question instead of the
            // main menu.
            return go::ViewLogQuestion{shown};
    }
}

}  // namespace

// The index is reloaded from the data directory on each pass and written back through the
// reference, so the range shown and the caller's index agree.
Next startNumberPrompt(Services& s, RecordIndex& index) {
    for (;;) {
        headerBar(s.con, s.clock);
        index = loadIndex(s.dataDir);
        const int n = index.count();
        const std::string prompt = " Start with which record number (1 - " + numberText(n) + ")? ";
        const int len = static_cast<int>(prompt.size());
        shadowedPrompt(s.con, 6, 19, prompt, palette::kValue);
        if (n == 0) {
            // With no cards no number can be accepted: Enter leads back to the main menu.
            shadowedPrompt(s.con, 9, 19, " There are no cards yet. Press Enter for the menu. ",
                           palette::kMenu);
        }
        // Puts the cursor on the prompt's last cell, its trailing blank, so the answer is typed
        // right after the question.
        s.con.moveTo(6, 19 + len - 1);
        s.con.setColour(palette::kValue);
        const std::string answer = s.con.readLine();
        // With no cards, the line is still read so that the screen waits for Enter, but whatever
        // was typed is ignored.
        if (n == 0) return go::MainMenu{};
        if (const int row = acceptedRow(index, answer); row != 0) {
            return go::RecordView{{row, ViewMode::Browse}};
        }
        // Any refused answer rings the bell, and the loop then redraws the header and the prompt.
        s.con.bell();
    }
}

Next recordView(Services& s, const RecordIndex& index, CurrentRecord current) {
    headerBar(s.con, s.clock);
    const ShownCard shown = showRecordCard(s.con, s.dataDir, index, current.row);
    if (current.mode == ViewMode::Browse) return browseMenu(s, index, current, shown);
    return singleRecordMenu(s, current, shown);
}

// E returns straight to the main menu without clearing the menu rows.
Next editMenu(Services& s, const go::EditMenu& at) {
    const char key = askUntilOffered(s.con, "RLE", [&] {
        clearMenuRows(s.con);
        return askKeyChoice(s.con, 22, 5, " Edit [R]ecord, [L]og or [E]xit? ", palette::kMenu);
    });
    if (key == 'E') return go::MainMenu{};
    clearMenuRows(s.con);
    if (key == 'R') return go::EditForm{at.current, at.shown};
    // The only key left here is L.
    return go::LogEntry{at.shown};
}

Next viewLogQuestion(Services& s, const go::ViewLogQuestion& at) {
    const char key = askUntilOffered(s.con, "YN", [&] {
        headerBar(s.con, s.clock);
        return askKeyChoice(s.con, 6, 19, " Do you wish to view the record log [Y/N]? ",
                            palette::kLabel);
    });
    if (key == 'N') return go::MainMenu{};
    return go::ViewLog{at.shown};
}

}  // namespace qcf
