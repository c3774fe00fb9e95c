// The bytes the frame encoder chooses for one change, on an ANSI terminal described by hand:
// which way to the next changed cell, which colour sequence, when to erase or repeat. Whether
// the bytes show the frame is replay_test.py's part, through a terminal emulator.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/frame_encoder.h"

namespace qcf {
namespace {

// A sequence written as prefix, number, suffix. offset shifts the number the encoder passes: a run
// of 30 z below is one z then \033[29b.
ParamSequence one(const char* prefix, const char* suffix, int offset = 0) {
    ParamSequence p;
    p.prefix = prefix;
    p.suffix = suffix;
    p.offset = offset;
    return p;
}

// xterm-256color's entry, with the optional parts switched by the caller.
TerminalCaps ansi(bool sixteen = true, bool bce = true, bool rep = true) {
    // Each field left empty is a capability the terminal lacks, which the encoder must do without.
    TerminalCaps caps;
    caps.cursorAddress = one("\033[", "H", 1);
    caps.cursorAddress.middle = ";";
    caps.cursorAddress.offset2 = 1;
    caps.cursorAddress.twoNumbers = true;
    caps.column = one("\033[", "G", 1);
    caps.forward = one("\033[", "C");
    caps.back = one("\033[", "D");
    caps.down = one("\033[", "B");
    caps.up = one("\033[", "A");
    caps.eraseChars = one("\033[", "X");
    if (rep) caps.repeatTail = one("\033[", "b", -1);
    caps.carriageReturn = "\r";
    caps.lineDown = "\n";
    caps.forward1 = "\033[C";
    caps.back1 = "\b";
    caps.up1 = "\033[A";
    caps.eraseLine = "\033[K";
    // Switching attributes off also resets the character set, so dropping bold costs this whole
    // string, as the eight-colour case shows.
    caps.attributesOff = "\033(B\033[m";
    caps.bold = "\033[1m";
    // With eight colours a bright foreground needs bold. backColourErase tells whether an erase
    // fills with the current background.
    caps.sixteenColours = sixteen;
    caps.backColourErase = bce;
    static const char* kFg[16] = {"30", "31", "32", "33", "34", "35", "36", "37",
                                  "90", "91", "92", "93", "94", "95", "96", "97"};
    // Foregrounds 8 to 15 get the 90 to 97 codes only with sixteen colours; otherwise they stay
    // empty.
    for (int i = 0; i < (sixteen ? 16 : 8); ++i) caps.foreground[static_cast<std::size_t>(i)] = std::string("\033[") + kFg[i] + "m";
    for (int i = 0; i < 8; ++i) caps.background[static_cast<std::size_t>(i)] = "\033[4" + std::to_string(i) + "m";
    return caps;
}

constexpr Colour kValue{15, 2};  // bright white on green: terminal colours 97 and 42
// The colour of every base cell, and the colour the terminal holds when each case starts.
constexpr Colour kGrey{0, 7};

// Encodes base -> base+change after the encoder has drawn base, the cursor ending where base's
// was (at 1,1: back up and a CR, mostly).
std::string bytesFor(const TerminalCaps& caps, const std::function<void(Screen&)>& change) {
    Screen base;
    for (int r = 1; r <= Screen::kRows; ++r) base.fill(r, 1, Screen::kCols, ' ', kGrey);
    base.cursorRow = 1;
    base.cursorCol = 1;
    FrameEncoder encoder(caps);
    Screen blank;
    std::string first;
    // Drawing base from blank first makes the encoder's view of the terminal match base. Those
    // bytes are thrown away.
    encoder.encode(blank, base, true, first);  // colours grey on the terminal, cursor at 1,1
    Screen next = base;
    change(next);
    std::string out;
    // Only the change's bytes are returned, ending with the move back to base's cursor at 1,1.
    encoder.encode(base, next, true, out);
    return out;
}

TEST(FrameEncoderTest, ChoosesTheShortestWayAndColours) {
    struct Case {
        const char* what;
        std::function<void(Screen&)> change;
        const char* bytes;
    };
    // Each expected string ends by returning to 1,1: from 5,11 that is up 4 and a CR. A change
    // only in 25,80 produces no bytes.
    const Case cases[] = {
        {"nothing changed, the cursor where it was", [](Screen&) {}, ""},
        {"one cell: an address, both colours in one sequence",
         [](Screen& s) { s.at(5, 10) = Cell{'A', kValue}; }, "\033[5;10H\033[97;42mA\033[4A\r"},
        {"a gap of one cell is written over, not moved across",
         [](Screen& s) {
             s.at(5, 10) = Cell{'A', kGrey};
             // The blank at 5,11 costs one byte, less than any move.
             s.at(5, 12) = Cell{'B', kGrey};
         },
         "\033[5;10HA B\033[4A\r"},
        {"a wide gap is a forward move",
         [](Screen& s) {
             s.at(5, 10) = Cell{'A', kGrey};
             // From 5,11 to 5,40 is a forward move of 29.
             s.at(5, 40) = Cell{'B', kGrey};
         },
         "\033[5;10HA\033[29CB\033[4A\r"},
        {"the next row near its start is CR LF",
         [](Screen& s) {
             s.at(5, 70) = Cell{'A', kGrey};
             // \r\n reaches 6,1, and one forward reaches 6,2, shorter than an address.
             s.at(6, 2) = Cell{'B', kGrey};
         },
         "\033[5;70HA\r\n\033[CB\033[5A\r"},
        {"a glyph in column 80 leaves the cursor waiting to wrap: the next place is addressed",
         [](Screen& s) {
             // After column 80 the terminal's cursor is uncertain, so 6,1 is addressed outright
             // rather than relying on a wrap.
             s.at(5, 80) = Cell{'A', kGrey};
             s.at(6, 1) = Cell{'B', kGrey};
         },
         "\033[5;80HA\033[6;1HB\033[5A\b"},  // back from 6,2: up and a backspace
        {"straight down is shorter than an address; blanks to the end of the row are an erase in line",
         [](Screen& s) {
             // Down 4 from 1,1, write xx, then set the value colour. \033[K fills the other 78
             // cells because the terminal has bce.
             s.fill(5, 1, 80, 'x', kGrey);
             s.fill(5, 3, 78, ' ', kValue);
         },
         "\033[4Bxx\033[97;42m\033[K\033[4A\r"},
        {"a long run of one glyph is repeated", [](Screen& s) { s.fill(7, 5, 30, 'z', kGrey); },
         "\033[7;5Hz\033[29b\033[6A\r"},
        {"a run of a glyph outside ASCII is written out: tmux repeats none", [](Screen& s) { s.fill(7, 5, 6, 223, kGrey); },
         "\033[7;5H\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80\xe2\x96\x80\033[6A\r"},
        {"the bottom-right corner is left alone", [](Screen& s) { s.at(25, 80) = Cell{'Q', kValue}; }, ""},
        {"the cursor alone moves", [](Screen& s) { s.cursorRow = 3, s.cursorCol = 1; }, "\r\n\n"},
    };
    for (const Case& c : cases) {
        // Every case starts from the same drawn base with all capabilities, and the message names
        // the failing case.
        EXPECT_EQ(bytesFor(ansi(), c.change), c.bytes) << c.what;
    }
}

TEST(FrameEncoderTest, UsesOnlyWhatTheTerminalHas) {
    struct Case {
        const char* what;
        TerminalCaps caps;
        std::function<void(Screen&)> change;
        const char* bytes;
    };
    // Without bce and rep, blanks are written out. After column 80 the cursor is addressed
    // straight to 1,1.
    const Case cases[] = {
        {"without bce an erase would show the default colours: blanks are written",
         ansi(true, false, false),
         [](Screen& s) { s.fill(5, 75, 6, ' ', kValue); }, "\033[5;75H\033[97;42m      \033[1;1H"},
        {"without rep the glyphs are written", ansi(true, true, false),
         [](Screen& s) { s.fill(7, 5, 8, 'z', kGrey); }, "\033[7;5Hzzzzzzzz\033[6A\r"},
        {"an LF that keeps the column, and a move back", [] {
             TerminalCaps caps = ansi();
             // An LF keeps the column: from 5,71 two LFs reach 7,71, and \033[6D moves back to 65.
             caps.lineDownKeepsColumn = true;
             return caps;
         }(),
         [](Screen& s) {
             s.at(5, 70) = Cell{'A', kGrey};
             s.at(7, 65) = Cell{'B', kGrey};
         },
         "\033[5;70HA\n\n\033[6DB\033[6A\r"},
        {"eight colours: a bright foreground is bold", ansi(false),
         [](Screen& s) { s.at(5, 10) = Cell{'A', kValue}; }, "\033[5;10H\033[1;37;42mA\033[4A\r"},
        {"eight colours: bold goes off only with everything, then the colours again", ansi(false),
         [](Screen& s) {
             s.at(5, 10) = Cell{'A', kValue};
             // B's foreground 7 is not bright, and in eight colours only attributesOff clears A's
             // bold, so B's colours are sent again.
             s.at(5, 11) = Cell{'B', Colour{7, 2}};
         },
         "\033[5;10H\033[1;37;42mA\033(B\033[m\033[37;42mB\033[4A\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesFor(c.caps, c.change), c.bytes) << c.what;
    }
}

TEST(FrameEncoderTest, NeedsAnAddressAttributesOffAndEveryColour) {
    // usable needs an address, attributes off and every colour. Eight-colour caps pass because
    // bold stands in for bright.
    EXPECT_TRUE(ansi().usable());
    EXPECT_TRUE(ansi(false).usable());
    TerminalCaps noAddress = ansi();
    noAddress.cursorAddress = ParamSequence{};
    EXPECT_FALSE(noAddress.usable());
    TerminalCaps noBright = ansi(false);
    // Without bold an eight-colour terminal has no way to show bright foregrounds.
    noBright.bold.clear();
    EXPECT_FALSE(noBright.usable());
    TerminalCaps missingColour = ansi();
    // One missing background is enough to make the terminal unusable.
    missingColour.background[3].clear();
    EXPECT_FALSE(missingColour.usable());
}

}  // namespace
}  // namespace qcf
