// The frame encoder's capabilities as read from real terminfo entries: each sequence it builds
// itself is what tparm makes of the entry, at every place and count a frame can use.
#include <gtest/gtest.h>

#ifndef NCURSES_WIDECHAR
// Set before the curses headers so that they declare their wide-character interface.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

#include <string>

#include "console/terminfo_caps.h"

namespace qcf {
namespace {

std::string viaTparm(const char* cap, long a, long b = 0) {
    const char* entry = tigetstr(cap);
    // tigetstr gives null for an absent capability and (char*)-1 for a name that is not a string
    // capability; both become an empty string.
    if (entry == nullptr || entry == reinterpret_cast<const char*>(-1)) return "";
    const char* s = tiparm(entry, a, b);
    return s != nullptr ? s : "";
}

std::string built(const ParamSequence& p, int a, int b = 0) {
    std::string s;
    // An absent sequence leaves the string empty, so it compares equal to viaTparm's empty result
    // for a missing capability.
    if (p.present()) p.append(s, a, b);
    return s;
}

TEST(TerminfoCapsTest, EverySequenceIsTheEntrysOwn) {
    struct Case {
        const char* term;
        bool sixteen, bce, ech, rep;
    };
    const Case cases[] = {
        {"xterm-256color", true, true, true, true},
        {"xterm", false, true, true, true},
        {"screen", false, false, false, false},
        {"tmux-256color", true, false, false, false},
        {"linux", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        int err = 0;
        // Loads each entry in turn as the current terminal; the ASSERT ends the test if an entry
        // is not installed.
        ASSERT_EQ(setupterm(c.term, -1, &err), OK);
        const TerminalCaps caps = terminalCapsFromTerminfo();
        EXPECT_TRUE(caps.usable());
        EXPECT_EQ(caps.sixteenColours, c.sixteen);
        EXPECT_EQ(caps.backColourErase, c.bce);
        EXPECT_EQ(caps.eraseChars.present(), c.ech);
        EXPECT_EQ(caps.repeatTail.present(), c.rep);
        // Every cursor position of a 25-row, 80-column frame, zero-based as cup takes them.
        for (int r = 0; r < 25; ++r) {
            for (int col = 0; col < 80; ++col) {
                ASSERT_EQ(built(caps.cursorAddress, r, col), viaTparm("cup", r, col)) << r << "," << col;
            }
        }
        for (int n = 1; n <= 80; ++n) {
            EXPECT_EQ(built(caps.forward, n), viaTparm("cuf", n)) << n;
            // hpa takes a zero-based column, so n from 1 to 80 covers columns 0 to 79.
            EXPECT_EQ(built(caps.column, n - 1), viaTparm("hpa", n - 1)) << n;
            if (n <= 25) {
                // Downward moves are only checked up to the 25 rows a frame has.
                EXPECT_EQ(built(caps.down, n), viaTparm("cud", n)) << n;
            }
            if (c.ech) {
                EXPECT_EQ(built(caps.eraseChars, n), viaTparm("ech", n)) << n;
            }
            if (c.rep) {
                // rep sends the glyph, then the tail.
                EXPECT_EQ("z" + built(caps.repeatTail, n), viaTparm("rep", 'z', n)) << n;
            }
        }
        // Sixteen-colour entries are checked for foregrounds 0 to 15, while backgrounds are only
        // checked for 0 to 7.
        for (int i = 0; i < (c.sixteen ? 16 : 8); ++i) {
            EXPECT_EQ(caps.foreground[static_cast<std::size_t>(i)], viaTparm("setaf", i));
        }
        for (int i = 0; i < 8; ++i) EXPECT_EQ(caps.background[static_cast<std::size_t>(i)], viaTparm("setab", i));
        // Frees the loaded entry before the next case's setupterm.
        del_curterm(cur_term);
    }
}

}  // namespace
}  // namespace qcf
