// Key 3: browsing by record number, the single-record view and the record menus.
#include <cmath>
#include <string>

#include "console/idioms.h"
#include "screens/card_display.h"
#include "screens/entry_rules.h"
#include "screens/screens.h"

namespace qcf {

namespace {

// A number is accepted when it is a whole number naming a row that holds a record. Fractions
// are refused: stepping from one could reach a row without a record.
bool acceptedRecordNumber(const Session& s, const std::string& text) {
    const double v = numberValue(text);
    return v > 0 && v == std::trunc(v) && recordRowOf(s, text) != nullptr;
}

// Asks for the first record to show; false when the user goes back to the main menu.
bool askStartNumber(Session& s) {
    for (;;) {
        headerBar(s.con, s.clock);
        s.index = loadIndex(s.dataDir);
        const int n = s.index.count();
        const std::string prompt = " Start with which record number (1 - " + numberText(n) + ")? ";
        const int len = static_cast<int>(prompt.size());
        shadowedPrompt(s.con, 6, 19, prompt, 15, 2);
        if (n == 0) {
            // With no cards no number can be accepted: Enter leads back to the main menu.
            shadowedPrompt(s.con, 9, 19, " There are no cards yet. Press Enter for the menu. ", 15,
                           4);
        }
        s.con.moveTo(6, 19 + len - 1);
        s.con.setColour(15, 2);
        const std::string answer = s.con.readLine();
        if (n == 0) return false;
        if (acceptedRecordNumber(s, answer)) {
            s.currentNumberText = answer;
            s.currentPosition = numberValue(answer);
            return true;
        }
        s.con.bell();
    }
}

void clearMenuRows(Console& con) {
    for (int row : {22, 23}) {
        con.moveTo(row, 1);
        con.setColour(0, 7);
        con.write(std::string(77, ' '));
    }
}

// The Edit menu over the shown card. Returns when the user leaves for the main menu.
void editMenu(Session& s) {
    for (;;) {
        s.currentPosition = numberValue(s.currentNumberText);
        clearMenuRows(s.con);
        const std::string key =
            askKeyChoice(s.con, 22, 5, " Edit [R]ecord, [L]og or [E]xit? ", 15, 4);
        if (key == "E") return;
        // R (the edit form) and L (the log entry) answer once they are built.
        s.con.bell();
    }
}

void lastRecordMessage(Session& s) {
    headerBar(s.con, s.clock);
    shadowedPrompt(s.con, 6, 18, " That was the last record.  Press any key... ", 15, 2);
    s.con.waitAnyKey();
}

// Shows the current card with the browse menu until the user leaves for the main menu.
void browseFromCurrent(Session& s) {
    for (;;) {
        headerBar(s.con, s.clock);
        s.viewMode = ViewMode::Browse;
        showRecordCard(s);
        bool redraw = false;
        while (!redraw) {
            const std::string key = askKeyChoice(
                s.con, 22, 5, " [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? ", 15, 4);
            if (key == "E") {
                editMenu(s);
                return;
            } else if (key == "N") {
                s.currentPosition += 1;
                if (s.currentPosition > s.index.count()) {
                    lastRecordMessage(s);
                    return;
                }
                s.currentNumberText = numberText(s.currentPosition);
                redraw = true;
            } else if (key == "B" && s.currentPosition != 1) {
                s.currentPosition -= 1;
                s.currentNumberText = numberText(s.currentPosition);
                redraw = true;
            } else if (key == "M") {
                return;
            } else {
                // B on the first card, P until the printout is built, and keys without a use.
                s.con.bell();
            }
        }
    }
}

void viewLogQuestion(Session& s) {
    for (;;) {
        headerBar(s.con, s.clock);
        const std::string key =
            askKeyChoice(s.con, 6, 19, " Do you wish to view the record log [Y/N]? ", 15, 1);
        if (key == "N") return;
        // Y opens the log viewer once it is built.
        s.con.bell();
    }
}

}  // namespace

void browseRecords(Session& s) {
    if (askStartNumber(s)) browseFromCurrent(s);
    releaseIndex(s.index);
}

void singleRecordView(Session& s) {
    headerBar(s.con, s.clock);
    s.viewMode = ViewMode::SingleRecord;
    showRecordCard(s);
    for (;;) {
        const std::string key = askKeyChoice(s.con, 22, 5, " [E]dit, [P]rint or [M]enu ", 15, 4);
        if (key == "E") {
            editMenu(s);
            break;
        }
        if (key == "M") {
            viewLogQuestion(s);
            break;
        }
        // P answers once the printout is built.
        s.con.bell();
        s.con.moveTo(22, 5);
        s.con.setColour(0, 7);
        s.con.write(std::string(27, ' '));
    }
    releaseIndex(s.index);
}

}  // namespace qcf
