#pragma once
// The text console: write rules, colours, cursor and the three kinds of keyboard input.
#include <deque>
#include <string>
#include <string_view>

#include "console/key.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace qcf {

// Thrown to end the program (after a fatal stop or a break); main turns it into the exit status.
struct ProgramExit {
    int status = 0;
    // What the last screen told the user (the error of a fatal stop, "*Break*").
    std::string message;
};

class Console {
  public:
    explicit Console(Terminal& terminal) : terminal_(terminal) {}

    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }
    Terminal& terminal() { return terminal_; }

    void setColour(int fg, int bg);
    void setColour(Colour c) { setColour(c.fg, c.bg); }
    Colour colour() const { return colour_; }
    void moveTo(int row, int col);
    int row() const { return screen_.cursorRow; }
    int col() const { return screen_.cursorCol; }
    // Rows 1..24 become blanks in the current colours; the cursor goes home.
    void clearScreen();
    // Writes at the cursor with the fit rule; a text running past column 80 wraps.
    void write(std::string_view text);
    void writeLine(std::string_view text);
    // Every write of a screen comes with its own position and colours: the three in one call.
    void writeAt(int row, int col, Colour c, std::string_view text) {
        moveTo(row, col);
        setColour(c);
        write(text);
    }
    // Column 1 of the next row; on row 24 (or 25) rows 1..24 scroll instead.
    void lineEnd();
    void tabTo(int col);
    void bell();

    // A raw key with no cursor shown.
    Key readKey();
    // KeyChoice: one key as a one-character text; keys without a character give "\0"
    // (Enter, Esc, Backspace and Tab give their control codes), matching no offered answer.
    std::string readKeyChoice();
    // LineEntry: the edited line turned into a text; refusals and Ctrl+C are handled inside.
    std::string readLine();
    // AnyKeyWait.
    void waitAnyKey();
    // Shows the grid without waiting.
    void show();
    // Without waiting: true when Esc or Ctrl+C has been typed (and is taken), for a wait the user
    // may give up. Other keys typed meanwhile are kept, and the next reads take them first, in
    // the order typed.
    bool cancelTyped();
    // Forgets keys typed ahead, kept ones included.
    void discardPending();

    // Writes one cell at (row, col) without moving the cursor (for the line editor).
    void putCell(int row, int col, unsigned char ch);

    // Ends the program by throwing ProgramExit. The message is also kept here: the screen that
    // showed it is gone once the terminal is given back, so main repeats it on the shell's
    // screen, whoever caught the exit on its way.
    [[noreturn]] void endProgram(int status, std::string message);
    const std::string& exitMessage() const { return exitMessage_; }

  private:
    // The next key: a kept one (with the grid shown, as a wait would), else the terminal's.
    Key nextKey();

    Terminal& terminal_;
    std::deque<Key> keptKeys_;
    Screen screen_;
    Colour colour_{7, 0};
    std::string exitMessage_;
};

// Upper-cases the letters a to z only; other bytes stay.
char upperAscii(char c);

}  // namespace qcf
