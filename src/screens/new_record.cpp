// Key 2: the new-record form, its review screen and the log question.
#include <string>

#include "console/idioms.h"
#include "screens/card_display.h"
#include "screens/entry_rules.h"
#include "screens/screens.h"
#include "store/values.h"

namespace qcf {

namespace {

constexpr int kFormNameRow = 5;
using R = ContactRecord;

// A typed double quote is taken as an apostrophe at once, so the review shows the card
// exactly as it is stored.
std::string readField(Console& con, const CardField& f) {
    con.moveTo(kFormNameRow + f.rowOffset, f.valueCol);
    con.setColour(15, 2);
    return storableValue(con.readLine());
}

std::string readField(Console& con, std::string R::* field) {
    return readField(con, cardField(field));
}

void drawForm(Session& s) {
    headerBar(s.con, s.clock);
    for (const CardField& f : cardFields()) {
        drawFieldBar(s.con, kFormNameRow, f);
        if (f.field == &R::originalRecordDate) {
            s.con.moveTo(kFormNameRow + f.rowOffset, f.valueCol);
            s.con.write(compactDateDisplay(s.startDateText));
        }
    }
}

// A telephone number may not begin with "(": its box is cleared and it is asked again.
std::string readPhone(Session& s, std::string R::* field) {
    const CardField& f = cardField(field);
    for (;;) {
        std::string typed = readField(s.con, f);
        if (typed.empty() || typed[0] != '(') return typed;
        drawFieldBar(s.con, kFormNameRow, f);
        s.con.bell();
    }
}

// The 751st card cannot be stored: say so instead of starting a form.
void tellIndexFull(Session& s) {
    headerBar(s.con, s.clock);
    shadowedPrompt(s.con, 6, 12, " The card file is full: it holds 750 cards. Press any key. ", 15,
                   4);
    s.con.waitAnyKey();
}

}  // namespace

void newRecordForm(Session& s) {
    s.index = loadIndex(s.dataDir);
    if (s.index.count() >= kIndexCapacity) {
        tellIndexFull(s);
        releaseIndex(s.index);
        return;
    }

    ContactRecord r;
    for (;;) {
        drawForm(s);
        r.firstName = capitalizeFirst(readField(s.con, &R::firstName));
        r.lastName = capitalizeFirst(readField(s.con, &R::lastName));
        r.company = capitalizeFirst(readField(s.con, &R::company));
        if (!r.firstName.empty() || !r.lastName.empty() || !r.company.empty()) break;
        s.con.bell();
    }

    // The row is appended to the index as it stands on disk now, so a card that another copy
    // of the program added meanwhile keeps its number; this card takes the next one.
    const int row = appendIndexRow(s.dataDir, s.index, r.lastName, r.firstName, r.company);
    const std::string number = s.index.row(row)->number;

    r.address = readField(s.con, &R::address);
    r.city = capitalizeFirst(readField(s.con, &R::city));
    r.state = upperCased(readField(s.con, &R::state));
    r.zip = completeZip(readField(s.con, &R::zip));
    r.businessPhone = readPhone(s, &R::businessPhone);
    r.homePhone = readPhone(s, &R::homePhone);
    r.fax = readPhone(s, &R::fax);
    r.lastContactDate = compactTypedDate(readField(s.con, &R::lastContactDate), true);
    r.flag = upperCased(readField(s.con, &R::flag));
    if (r.flag.empty() || r.flag == "N") {
        r.flagDate = "000000";
    } else {
        r.flagDate = compactTypedDate(readField(s.con, &R::flagDate), false);
    }
    r.remarks = readField(s.con, &R::remarks);
    r.title = readField(s.con, &R::title);
    r.originalRecordDate = s.startDateText;

    headerBar(s.con, s.clock);
    if (r.flag.empty()) r.flag = "N";
    drawCard(s.con, kFormNameRow, number, r);
    writeCardFile(s.dataDir, number, r, true);
    s.record = r;

    shadowedPrompt(s.con, 21, 50, " Press any key. ", 15, 4);
    s.con.waitAnyKey();

    for (;;) {
        headerBar(s.con, s.clock);
        const std::string answer = askKeyChoice(
            s.con, 6, 12, " Do you wish to create a log file for this record [Y/N]? ", 15, 2);
        if (answer == "N") break;
        // Y leads to the log entry once it exists; until then it is a key without a use.
        s.con.bell();
    }
    releaseIndex(s.index);
}

}  // namespace qcf
