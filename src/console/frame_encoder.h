#pragma once
// The bytes that turn the grid a terminal shows into the next one, for a terminal described by
// its capabilities: no curses here, so the choice of moves, colours and erases is testable as
// bytes.
#include <array>
#include <cstddef>
#include <string>

#include "console/screen.h"

namespace qcf {

// A terminal sequence with one or two decimal parameters, in the shape terminfo gives almost
// every terminal: prefix, the first number plus an offset, middle, the second plus its offset,
// suffix. Absent when the prefix is empty.
struct ParamSequence {
    std::string prefix;
    std::string middle;
    std::string suffix;
    int offset = 0;
    int offset2 = 0;
    bool twoNumbers = false;

    bool present() const { return !prefix.empty(); }
    std::size_t length(int a, int b = 0) const;
    void append(std::string& out, int a, int b = 0) const;
};

// What a terminal offers for drawing a frame: each sequence empty (absent) when it lacks it.
// Rows and columns are counted from 0 in the parameters.
struct TerminalCaps {
    ParamSequence cursorAddress;  // cup (row, column): required
    ParamSequence column;         // hpa
    ParamSequence forward;        // cuf
    ParamSequence back;           // cub
    ParamSequence down;           // cud
    ParamSequence up;             // cuu
    ParamSequence eraseChars;     // ech; used only with backColourErase
    ParamSequence repeatTail;     // what follows the glyph in rep, the number being the total count
    std::string carriageReturn;   // cr
    std::string lineDown;         // cud1
    // Whether lineDown keeps the column: a tty that adds a CR to every LF moves it, so lineDown
    // is then sent only right after cr.
    bool lineDownKeepsColumn = false;
    std::string forward1;         // cuf1
    std::string back1;            // cub1
    std::string up1;              // cuu1
    std::string eraseLine;        // el; used only with backColourErase
    std::string attributesOff;    // sgr0: required
    std::string bold;             // brightens the foreground where there are only eight colours
    std::array<std::string, 16> foreground;  // setaf by terminal colour number (0..7 with eight)
    std::array<std::string, 8> background;   // setab
    bool sixteenColours = false;  // setaf reaches 8..15; otherwise a bright colour is bold + 0..7
    bool backColourErase = false; // erased cells take the current background (bce)
    // Every colour and the bold sequence is CSI parameters m, so that several go as one.
    bool combinableColours = false;

    // Whether a frame can be drawn from these at all.
    bool usable() const;
};

// Turns grids into bytes, remembering what the terminal has been sent: where its cursor is and
// which colours are set.
class FrameEncoder {
public:
    FrameEncoder() = default;
    explicit FrameEncoder(TerminalCaps caps);

    // Appends to out what makes the terminal, now showing `shown`, show `next`. The cursor is
    // put at next's cursor (clamped to the grid) when placeCursor, and otherwise left wherever
    // the last glyph leaves it. A cell at the bottom-right corner is never written: it would
    // scroll a terminal without a delayed wrap, so the caller draws such frames another way.
    void encode(const Screen& shown, const Screen& next, bool placeCursor, std::string& out);

    // Someone else has drawn (curses): the cursor is anywhere and the attributes are plain.
    void forget();
    // Colours are left set on the terminal; attributesOff() clears them for whoever writes next.
    bool attributesSet() const { return penSet_; }
    const std::string& attributesOff() const { return caps_.attributesOff; }

    // Whether two cells show the same: glyph (a blank and a NUL alike), foreground, background.
    static bool sameLook(const Cell& a, const Cell& b);

private:
    struct Pen {
        int fg = -1;      // terminal colour number; -1 unknown
        int bg = -1;
        int bold = 0;     // 0 off, 1 on, -1 unknown
    };
    struct Want {
        int fg;
        int bg;
        int bold;         // -1: either (there is no bold with sixteen colours)
    };

    Want wantOf(const Cell& cell) const;
    std::size_t colourCost(const Pen& pen, const Want& want) const;
    void setColours(Pen& pen, const Want& want, std::string* out) const;
    std::size_t moveCost(int row, int col) const;
    void moveTo(int row, int col, std::string& out);
    bool changed(const Screen& shown, const Screen& next, int row, int col) const;

    TerminalCaps caps_;
    Pen pen_;
    bool penSet_ = false;
    int row_ = -1;  // where the terminal's cursor is, from 0; -1 unknown
    int col_ = -1;
};

}  // namespace qcf
