/*
 * Runs the program: the title screen's key becomes a Next value, and the loop hands each Next to
 * the screen function that returns the following one, until Exit hands the terminal to the desk
 * program. The loop owns the RecordIndex the screens share and releases it whenever control comes
 * back to the main menu. Before the first screen it checks the index, removes stale save
 * temporaries and fixes the start date given to new cards. A StoreError ends in fatalStop, and the
 * status of any ProgramExit becomes the return value.
 */
#include "shell/app.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <variant>

#include "charset/cp437.h"
#include "console/idioms.h"
#include "console/palette.h"
#include "screens/screens.h"
#include "screens/session.h"
#include "store/card_file.h"
#include "store/record_index.h"
#include "store/files.h"
#include "store/store_error.h"

namespace qcf {

namespace {

// Shown on the title screen's lower panel; at most 47 characters so it ends inside the box.
constexpr std::string_view kAttribution = "A card file for business contacts";
// The attribution is written from column 18, so 47 characters end at column 64, just inside the
// right border at 65.
static_assert(kAttribution.size() <= 47);

std::string repeat(std::size_t n, char c) {
    return std::string(n, c);
}

// The title box's rows 6..17, columns 16..65, as code page 437 bytes.
std::string titleBoxRow(int row) {
    using namespace glyph;
    std::string s;
    // add appends n copies of one glyph; the comma operator chains a row's pieces into one
    // statement.
    auto add = [&s](char c, std::size_t n = 1) { s.append(n, c); };
    // Every row is 50 cells, columns 16 to 65: the menu rows hold a 3-cell key column (17..19), a
    // divider at 20 and 44 text cells (21..64). Rows 15 and 16 are the undivided lower panel, and
    // any other row, 17 here, is the bottom edge.
    switch (row) {
        case 6:
            add(kDoubleDownRight), add(kDoubleHorizontal, 3), add(kDoubleHorizontalSingleDown),
                add(kDoubleHorizontal, 44), add(kDoubleDownLeft);
            break;
        case 7:
        case 9:
        case 11:
        case 13:
            add(kDoubleVertical), add(' ', 3), add(kSingleVertical), add(' ', 44),
                add(kDoubleVertical);
            break;
        case 8:
        case 10:
        case 12:
            add(kDoubleVerticalSingleRight), add(kSingleHorizontal, 3), add(kSingleCross),
                add(kSingleHorizontal, 44), add(kDoubleVerticalSingleLeft);
            break;
        case 14:
            add(kDoubleVerticalRight), add(kDoubleHorizontal, 3), add(kDoubleHorizontalSingleUp),
                add(kDoubleHorizontal, 44), add(kDoubleVerticalLeft);
            break;
        case 15:
        case 16:
            add(kDoubleVertical), add(' ', 48), add(kDoubleVertical);
            break;
        default:
            add(kDoubleUpRight), add(kDoubleHorizontal, 48), add(kDoubleUpLeft);
            break;
    }
    return s;
}

struct MenuLine {
    int row;
    const char* key;
    const char* text;
};
// The rows are the odd menu rows 7..13 of titleBoxRow: each key sits in the middle of the key
// column at 18, and its text starts at 22, just after the divider.
constexpr MenuLine kMenu[] = {
    {7, "1", "Search Records"},
    {9, "2", "Add a New Record"},
    {11, "3", "View Records"},
    {13, "4", "Exit Quillonbrackhavenstead"},
};

void drawTitleScreen(Console& con) {
    con.setColour(palette::kTitleBackground);
    con.clearScreen();
    con.moveTo(6, 16);
    // Only the first row is placed with moveTo; each later row is reached with tabTo(16) in the
    // screen colour, then drawn in the label colour.
    for (int row = 6; row <= 17; ++row) {
        if (row > 6) {
            con.setColour(palette::kScreen);
            con.tabTo(16);
        }
        con.setColour(palette::kLabel);
        con.writeLine(titleBoxRow(row));
    }
    // A drop shadow one cell to the right and below the box: a lower half block beside the top
    // edge, full blocks beside rows 7..17, and upper halves along row 18 from column 17 to 66.
    con.setColour(palette::kScreen);
    con.moveTo(6, 66);
    con.write(std::string(1, glyph::kLowerHalf));
    for (int row = 7; row <= 17; ++row) {
        con.moveTo(row, 66);
        con.write(std::string(1, glyph::kFullBlock));
    }
    con.moveTo(18, 17);
    con.write(repeat(50, glyph::kUpperHalf));
    con.writeAt(15, 29, palette::kTitleName, "QUILLONBRACKHAVENSTEAD");
    con.writeAt(16, 18, palette::kTitleAttribution, kAttribution);
    for (const MenuLine& m : kMenu) {
        con.setColour(palette::kTitleMenu);
        con.moveTo(m.row, 18);
        con.write(m.key);
        con.moveTo(m.row, 22);
        con.write(m.text);
    }
    shadowedPrompt(con, 19, 16, " Enter Option   ", palette::kLabel);
    // The cursor is left inside the prompt's trailing blanks, in the label colour, for the key
    // read next.
    con.moveTo(19, 30);
    con.setColour(palette::kLabel);
}

// The title screen, drawn anew for every question; a key without a use rings the bell.
Next mainMenu(Services& s) {
    const char key = askUntilOffered(s.con, "1234", [&] {
        drawTitleScreen(s.con);
        return s.con.readKeyChoice();
    });
    // default stands for key 4, the last key offered.
    switch (key) {
        case '1':
            return go::Search{};
        case '2':
            return go::NewRecord{};
        case '3':
            return go::Browse{};
        default:
            return go::Exit{};
    }
}

// Key 4: clear to black and hand over to the desk program; returns the exit status when this
// program has to end by itself.
int exitHandOff(Services& s, const AppEnvironment& env) {
    // The screen is cleared and shown before the chdir, so both the desk program and an end
    // without it begin from a blank screen.
    s.con.setColour(palette::kLeaving);
    s.con.clearScreen();
    s.con.show();
    const std::filesystem::path dir = env.root / "VESKARO";
    if (::chdir(dir.c_str()) != 0) {
        // A missing desk directory is an ordinary end; anything else ends at once as well.
        return (errno == ENOENT || errno == ENOTDIR) ? 0 : 1;
    }
    const int err = env.launcher.exec(dir / "VESKARO");
    // Reached only when exec failed, possibly after beforeExec already restored the terminal; the
    // screen is cleared again, and the same errno rule as for chdir gives the status.
    s.con.setColour(palette::kLeaving);
    s.con.clearScreen();
    s.con.show();
    return (err == ENOENT || err == ENOTDIR) ? 0 : 1;
}

// Joins the lambdas of the loop into one visitor whose operator() overloads are picked by the
// alternative's type; the deduction guide lets it be built from a braced list of lambdas.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

int ExecLauncher::exec(const std::filesystem::path& program) {
    // A missing program is found before beforeExec runs, so the terminal is not restored for
    // nothing. argv holds only the program's path, and execv comes back only on failure, with
    // errno set.
    if (::access(program.c_str(), F_OK) != 0) return errno;
    if (beforeExec_) beforeExec_();
    const std::string path = program.string();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), argv);
    return errno;
}

int runProgram(AppEnvironment env) {
    Services s{env.con, env.clock, env.dataDir, {}};
    const DateTime today = env.clock.now();
    s.startDateText = compactDateOf(today.year, today.month, today.day);
    // Loaded by each function for itself and released on every way back to the main menu.
    RecordIndex index;
    try {
        // A missing or damaged index stops the program before anything is drawn.
        checkIndex(s.dataDir);
        // Saves killed before their rename leave hidden temporaries that nothing else removes.
        removeStaleTemporaries(s.dataDir);
        Next next = go::MainMenu{};
        for (;;) {
            // Exit is caught here, outside the visitor, so the hand-off's status is returned
            // directly; the Exit lambda exists only so the visitor covers every alternative.
            if (std::holds_alternative<go::Exit>(next)) return exitHandOff(s, env);
            next = std::visit(
                Overloaded{
                    [&](const go::MainMenu&) -> Next {
                        releaseIndex(index);
                        return mainMenu(s);
                    },
                    [&](const go::Search&) { return searchRecords(s, index); },
                    [&](const go::NewRecord&) { return newRecordForm(s, index); },
                    [&](const go::Browse&) { return startNumberPrompt(s, index); },
                    [&](const go::RecordView& at) { return recordView(s, index, at.current); },
                    [&](const go::EditMenu& at) { return editMenu(s, at); },
                    [&](const go::EditForm& at) { return editForm(s, index, at); },
                    [&](const go::ViewLogQuestion& at) { return viewLogQuestion(s, at); },
                    [&](const go::ViewLog& at) { return logViewer(s, at); },
                    [&](const go::LogEntry& at) { return logEntryForm(s, at); },
                    [&](const go::Print& at) { return printRecord(s, env.printer, at); },
                    [&](const go::Exit&) -> Next { return go::Exit{}; },
                },
                next);
        }
    } catch (const StoreError& e) {
        try {
            // The store's message goes to fatalStop, whose ProgramExit carries the exit status.
            fatalStop(s.con, e.what());
        } catch (const ProgramExit& exit) {
            return exit.status;
        }
    } catch (const ProgramExit& exit) {
        // A ProgramExit from any screen ends the run with its status and skips the hand-off to the
        // desk program.
        return exit.status;
    }
}

}  // namespace qcf
