// Key 2: the new-record form, its review screen and the log question.
#include <string>

#include "console/idioms.h"
#include "console/palette.h"
#include "screens/card_display.h"
#include "screens/entry_rules.h"
#include "screens/screens.h"
#include "store/store_error.h"
#include "store/values.h"

namespace qcf {

namespace {

constexpr int kFormNameRow = 5;
using R = ContactRecord;

// Reads one field at its cursor by its rule; a refused text clears the box and rings the bell.
// A typed double quote is taken as an apostrophe at once, so the review shows the card
// exactly as it is stored.
std::string readField(Console& con, const CardField& f) {
    for (;;) {
        con.moveTo(kFormNameRow + f.rowOffset, f.valueCol);
        con.setColour(palette::kValue);
        if (auto value = ruledValue(f.newRule, storableValue(con.readLine()))) return *value;
        drawFieldBar(con, kFormNameRow, f);
        con.bell();
    }
}

bool isName(const CardField& f) {
    return f.field == &R::firstName || f.field == &R::lastName || f.field == &R::company;
}

void drawForm(Services& s) {
    headerBar(s.con, s.clock);
    for (const CardField& f : cardFields()) {
        drawFieldBar(s.con, kFormNameRow, f);
        if (f.newRule == EntryRule::NotTyped) {
            s.con.moveTo(kFormNameRow + f.rowOffset, f.valueCol);
            s.con.write(compactDateDisplay(s.startDateText));
        }
    }
}

// The 751st card cannot be stored: say so instead of starting a form.
Next tellIndexFull(Services& s) {
    headerBar(s.con, s.clock);
    shadowedPrompt(s.con, 6, 12, " The card file is full: it holds 750 cards. Press any key. ",
                   palette::kMenu);
    s.con.waitAnyKey();
    return go::MainMenu{};
}

}  // namespace

Next newRecordForm(Services& s, RecordIndex& index) {
    index = loadIndex(s.dataDir);
    if (index.count() >= kIndexCapacity) return tellIndexFull(s);

    ContactRecord r;
    for (;;) {
        drawForm(s);
        for (const CardField& f : cardFields()) {
            if (isName(f)) r.*f.field = readField(s.con, f);
        }
        if (!r.firstName.empty() || !r.lastName.empty() || !r.company.empty()) break;
        s.con.bell();
    }

    // What is known so far goes to disk at once, as the fields of an empty entry would be
    // stored: an interrupted form leaves a card that browsing can show, never an index row
    // without its card file.
    r.zip = ruledValue(EntryRule::Zip, "").value_or("");
    r.flag = "N";
    r.flagDate = "000000";
    r.originalRecordDate = s.startDateText;
    // The row is appended to the index as it stands on disk now, so a card that another copy
    // of the program added meanwhile keeps its number; this card takes the next one.
    const int row = appendIndexRow(s.dataDir, index, r);
    const std::string number = index.row(row)->number;
    // The card is listed from here on, so another copy may open and save it before this form
    // is done: the last write replaces only the first card file this copy wrote.
    const CardVersion written{*index.row(row), formatCardFile(r)};

    for (const CardField& f : cardFields()) {
        if (isName(f) || f.newRule == EntryRule::NotTyped) continue;
        if (f.field == &R::flagDate && (r.flag.empty() || r.flag == "N")) {
            r.flagDate = "000000";
            continue;
        }
        r.*f.field = readField(s.con, f);
    }

    headerBar(s.con, s.clock);
    if (r.flag.empty()) r.flag = "N";
    drawCard(s.con, kFormNameRow, number, r);
    try {
        index = saveEditedCard(s.dataDir, row, written, {}, r);
    } catch (const StoreError& e) {
        if (e.kind() != StoreErrorKind::Changed) throw;
        tellCardChangedElsewhere(s.con, 21);
        index = loadIndex(s.dataDir);
        return go::RecordView{{row, ViewMode::SingleRecord}};
    }

    shadowedPrompt(s.con, 21, 50, " Press any key. ", palette::kMenu);
    s.con.waitAnyKey();

    const char answer = askUntilOffered(s.con, "YN", [&] {
        headerBar(s.con, s.clock);
        return askKeyChoice(s.con, 6, 12,
                            " Do you wish to create a log file for this record [Y/N]? ",
                            palette::kValue);
    });
    if (answer == 'Y') return go::LogEntry{ShownCard{r, number}};
    return go::MainMenu{};
}

}  // namespace qcf
