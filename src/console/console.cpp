/*
 * Keeps the 80-column grid and cursor in a Screen and writes text into it with a fit, wrap and
 * scroll rule, while keys come through the Terminal. Keys taken by cancelTyped wait in keptKeys_,
 * and nextKey hands them out before asking the terminal. The grid reaches the terminal through
 * show or a key read. endProgram keeps its message before throwing ProgramExit.
 */
#include "console/console.h"

#include <utility>

namespace qcf {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void Console::setColour(int fg, int bg) {
    // Foregrounds are cut to 0..15 and backgrounds to 0..7, so setColour(14, 9) gives colour 14 on
    // background 1.
    colour_ = Colour{static_cast<std::uint8_t>(fg & 15), static_cast<std::uint8_t>(bg & 7)};
}

void Console::moveTo(int row, int col) {
    screen_.cursorRow = row;
    screen_.cursorCol = col;
}

void Console::clearScreen() {
    for (int r = 1; r <= Screen::kLastRow; ++r) screen_.fill(r, 1, Screen::kCols, ' ', colour_);
    moveTo(1, 1);
}

void Console::lineEnd() {
    // A cursor on or below the last scrolling row scrolls the grid and stays on that row, so a
    // cursor moved to row 25 also lands on row 24.
    if (screen_.cursorRow >= Screen::kLastRow) {
        screen_.scrollUp(colour_);
        screen_.cursorRow = Screen::kLastRow;
    } else {
        ++screen_.cursorRow;
    }
    screen_.cursorCol = 1;
}

void Console::write(std::string_view text) {
    if (text.empty()) return;
    const auto len = static_cast<long>(text.size());
    // Fit rule: a text that does not fit the rest of the row starts a new row unless the cursor is
    // already in column 1; at column 75 a 7-character text moves, since 7 > 81 - 75 = 6. Texts of
    // 256 or more characters always start fresh.
    if (screen_.cursorCol != 1 && (len > 81 - screen_.cursorCol || len >= 256)) lineEnd();
    for (char c : text) {
        // The wrap is made when the next character needs the cell, so a text ending in
        // column 80 leaves the cursor waiting there instead of scrolling early.
        if (screen_.cursorCol > Screen::kCols) lineEnd();
        screen_.at(screen_.cursorRow, screen_.cursorCol) =
            Cell{static_cast<unsigned char>(c), colour_};
        ++screen_.cursorCol;
    }
}

void Console::writeLine(std::string_view text) {
    write(text);
    lineEnd();
}

void Console::tabTo(int col) {
    // Each blank goes through write, so a tab past column 80 wraps like any text.
    if (screen_.cursorCol > col) lineEnd();
    while (screen_.cursorCol < col) write(" ");
}

void Console::bell() { terminal_.bell(); }

void Console::putCell(int row, int col, unsigned char ch) { screen_.at(row, col) = Cell{ch, colour_}; }

Key Console::nextKey() {
    // Keys kept by cancelTyped are read before the terminal's, in the order typed.
    if (keptKeys_.empty()) return terminal_.readKey(screen_);
    terminal_.show(screen_);
    const Key key = keptKeys_.front();
    keptKeys_.pop_front();
    return key;
}

Key Console::readKey() {
    // Every raw read hides the cursor first.
    screen_.cursor = CursorShape::Hidden;
    return nextKey();
}

bool Console::cancelTyped() {
    // Takes typed keys until none is waiting or an Esc or Ctrl+C is found; that key is used up,
    // and keys after it stay with the terminal.
    while (const auto key = terminal_.pollKey(screen_)) {
        if (key->code == KeyCode::Escape || key->code == KeyCode::CtrlC) return true;
        keptKeys_.push_back(*key);
    }
    return false;
}

void Console::discardPending() {
    keptKeys_.clear();
    terminal_.discardPending();
}

std::string Console::readKeyChoice() {
    const Key key = readKey();
    switch (key.code) {
        case KeyCode::Char: return std::string(1, static_cast<char>(key.ch));
        case KeyCode::Enter: return "\r";
        case KeyCode::Escape: return "\x1b";
        case KeyCode::Backspace: return "\b";
        case KeyCode::Tab: return "\t";
        default: return std::string(1, '\0');
    }
}

void Console::waitAnyKey() { (void)readKey(); }

void Console::show() {
    screen_.cursor = CursorShape::Hidden;
    terminal_.show(screen_);
}

void Console::endProgram(int status, std::string message) {
    // Kept before the throw so main can repeat the message once the terminal is given back.
    exitMessage_ = message;
    throw ProgramExit{status, std::move(message)};
}

}  // namespace qcf
