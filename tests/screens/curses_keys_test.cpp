// What the real terminal makes of curses input, and how it names the PC colours to curses.
#include <gtest/gtest.h>

#include <string>

#include "console/curses_terminal.h"

// After gtest: curses.h defines function-like macros with common names.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

namespace qcf {
namespace {

// Ctrl key codes handed to decodeKey through ExtraKeyCodes, as the terminal would report them;
// they match only when the status says a key code was read.
constexpr int kCtrlLeftCode = 0x4001;
constexpr int kCtrlRightCode = 0x4002;
constexpr int kCtrlEndCode = 0x4003;
constexpr ExtraKeyCodes kExtra{kCtrlLeftCode, kCtrlRightCode, kCtrlEndCode};

// `status` is what get_wch returned (OK for a character, KEY_CODE_YES for a key code, ERR on
// failure) and `value` the wide character or key code it filled in.
struct DecodeCase {
    const char* what;
    int status;
    long value;
    Key expected;
};

Key ch(unsigned char c) { return Key::character(c); }
Key code(KeyCode c) { return Key::of(c); }
// A function key carries its number in the Key's character.
Key fn(unsigned char n) { return Key{KeyCode::Function, n}; }

TEST(CursesKeys, DecodesTypedCharactersAndKeyCodes) {
    // Characters are mapped from Unicode to code page 437: é becomes 130 and the light shade 176,
    // while characters with no code become Other. The smiley has a code page glyph below 32, but
    // those codes are control codes, so it is refused. The status decides between character and
    // key code, so the same number can decode either way, and ERR decodes as Other whatever the
    // value.
    const DecodeCase cases[] = {
        {"letter", OK, 'a', ch('a')},
        {"capital", OK, 'Z', ch('Z')},
        {"blank", OK, ' ', ch(' ')},
        {"tilde, last of ASCII", OK, '~', ch('~')},
        {"double quote", OK, '"', ch('"')},
        {"e acute", OK, 0x00E9, ch(130)},
        {"C cedilla, first of the upper half", OK, 0x00C7, ch(128)},
        {"no-break space, last of the upper half", OK, 0x00A0, ch(255)},
        {"light shade", OK, 0x2591, ch(176)},
        {"alpha", OK, 0x03B1, ch(224)},
        {"euro sign has no code", OK, 0x20AC, code(KeyCode::Other)},
        {"CJK has no code", OK, 0x4E2D, code(KeyCode::Other)},
        {"smiley is a control glyph, not a typed character", OK, 0x263A, code(KeyCode::Other)},
        {"C1 control", OK, 0x0085, code(KeyCode::Other)},
        {"Ctrl+C", OK, 3, code(KeyCode::CtrlC)},
        {"carriage return", OK, 13, code(KeyCode::Enter)},
        {"line feed", OK, 10, code(KeyCode::Enter)},
        {"Ctrl+H", OK, 8, code(KeyCode::Backspace)},
        {"DEL", OK, 127, code(KeyCode::Backspace)},
        {"tab", OK, 9, code(KeyCode::Tab)},
        {"escape", OK, 27, code(KeyCode::Escape)},
        {"Ctrl+A", OK, 1, code(KeyCode::Other)},
        {"NUL", OK, 0, code(KeyCode::Other)},
        // A character whose number equals a key code is still a character.
        {"character numbered like KEY_LEFT", OK, KEY_LEFT, code(KeyCode::Other)},
        {"character numbered like Ctrl+Left", OK, kCtrlLeftCode, code(KeyCode::Other)},
        {"keypad enter", KEY_CODE_YES, KEY_ENTER, code(KeyCode::Enter)},
        {"backspace key", KEY_CODE_YES, KEY_BACKSPACE, code(KeyCode::Backspace)},
        {"left", KEY_CODE_YES, KEY_LEFT, code(KeyCode::Left)},
        {"right", KEY_CODE_YES, KEY_RIGHT, code(KeyCode::Right)},
        {"up", KEY_CODE_YES, KEY_UP, code(KeyCode::Up)},
        {"down", KEY_CODE_YES, KEY_DOWN, code(KeyCode::Down)},
        {"home", KEY_CODE_YES, KEY_HOME, code(KeyCode::Home)},
        {"find as home", KEY_CODE_YES, KEY_FIND, code(KeyCode::Home)},
        {"keypad upper left as home", KEY_CODE_YES, KEY_A1, code(KeyCode::Home)},
        {"end", KEY_CODE_YES, KEY_END, code(KeyCode::End)},
        {"select as end", KEY_CODE_YES, KEY_SELECT, code(KeyCode::End)},
        {"keypad lower left as end", KEY_CODE_YES, KEY_C1, code(KeyCode::End)},
        {"insert", KEY_CODE_YES, KEY_IC, code(KeyCode::Insert)},
        {"delete", KEY_CODE_YES, KEY_DC, code(KeyCode::Delete)},
        {"F1", KEY_CODE_YES, KEY_F(1), fn(1)},
        {"F7", KEY_CODE_YES, KEY_F(7), fn(7)},
        {"F12", KEY_CODE_YES, KEY_F(12), fn(12)},
        {"Shift+F1 arrives as F13", KEY_CODE_YES, KEY_F(13), code(KeyCode::Other)},
        {"F0", KEY_CODE_YES, KEY_F0, code(KeyCode::Other)},
        {"page up", KEY_CODE_YES, KEY_PPAGE, code(KeyCode::Other)},
        {"page down", KEY_CODE_YES, KEY_NPAGE, code(KeyCode::Other)},
        {"back tab", KEY_CODE_YES, KEY_BTAB, code(KeyCode::Other)},
        {"shifted left", KEY_CODE_YES, KEY_SLEFT, code(KeyCode::Other)},
        {"resize", KEY_CODE_YES, KEY_RESIZE, code(KeyCode::Other)},
        {"break", KEY_CODE_YES, KEY_BREAK, code(KeyCode::CtrlC)},
        {"Ctrl+Left", KEY_CODE_YES, kCtrlLeftCode, code(KeyCode::CtrlLeft)},
        {"Ctrl+Right", KEY_CODE_YES, kCtrlRightCode, code(KeyCode::CtrlRight)},
        {"Ctrl+End", KEY_CODE_YES, kCtrlEndCode, code(KeyCode::CtrlEnd)},
        {"unknown extended key", KEY_CODE_YES, 0x4004, code(KeyCode::Other)},
        {"key code numbered like a letter", KEY_CODE_YES, 'a', code(KeyCode::Other)},
        {"error", ERR, 'a', code(KeyCode::Other)},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Key got = decodeKey(c.status, static_cast<wint_t>(c.value), kExtra);
        // Code and character are compared as numbers so that a failure prints them readably.
        EXPECT_EQ(static_cast<int>(got.code), static_cast<int>(c.expected.code));
        EXPECT_EQ(got.ch, c.expected.ch);
    }
}

TEST(CursesKeys, CtrlKeysTheTerminalLacksAreNeverMatched) {
    // With no Ctrl codes configured, zero, the former Ctrl+Left code and a number past KEY_MAX all
    // decode as Other, so an unset entry matches no key.
    const ExtraKeyCodes none{};
    for (long value : {0L, static_cast<long>(kCtrlLeftCode), static_cast<long>(KEY_MAX) + 1}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(decodeKey(KEY_CODE_YES, static_cast<wint_t>(value), none), Key::of(KeyCode::Other));
    }
}

// `tail` holds what was read after the Esc so far, and `timedOut` tells whether the wait for more
// has run out.
struct TailCase {
    const char* what;
    std::u32string tail;
    bool timedOut;
    EscapeTail expected;
};

TEST(CursesKeys, WhatFollowsAnEscDecidesWhetherItIsAKeyOfItsOwn) {
    using enum EscapeTail;
    // Incomplete means read more, Separate means the Esc is a key of its own and the tail is
    // typed, and Sequence means the whole tail is swallowed. Only "[" or "O" can start a sequence,
    // and only while more may come; after the wait they are typed characters. A control sequence
    // ends at its final byte or at a control character, and if the wait runs out partway through
    // it is still swallowed.
    const TailCase cases[] = {
        {"nothing yet", U"", false, Incomplete},
        {"nothing within the wait: a lone Esc", U"", true, Separate},
        // Esc then at once a typed key: two keys, the Esc erases and the key is typed.
        {"a letter at once", U"a", false, Separate},
        {"a capital", U"Q", false, Separate},
        {"a digit", U"7", false, Separate},
        {"a blank", U" ", false, Separate},
        {"a character beyond ASCII", U"\u00e9", false, Separate},
        {"a second Esc", U"\x1b", false, Separate},
        {"Ctrl+C", U"\x03", false, Separate},
        {"a control sequence begins", U"[", false, Incomplete},
        {"a [ typed after the Esc", U"[", true, Separate},
        {"parameters", U"[1", false, Incomplete},
        {"parameters and a separator", U"[1;", false, Incomplete},
        {"a modifier", U"[1;2", false, Incomplete},
        {"the final byte", U"[1;2D", false, Sequence},
        {"a short sequence", U"[A", false, Sequence},
        {"an intermediate byte", U"[2 ", false, Incomplete},
        {"through the intermediate", U"[2 q", false, Sequence},
        {"cut short by the wait", U"[1;5", true, Sequence},
        {"a control character inside", U"[1\x03", false, Sequence},
        {"a single shift", U"O", false, Incomplete},
        {"an O typed after the Esc", U"O", true, Separate},
        {"a single shift and its character", U"OP", false, Sequence},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(classifyEscapeTail(c.tail, c.timedOut), c.expected);
    }
}

TEST(CursesKeys, PcPaletteBecomesCursesColours) {
    // PC colour order (blue 1, red 4, cyan 3, brown 6) differs from curses order, so 1 and 4 swap
    // places, as do 3 and 6, and the bright half adds 8 to its dark colour.
    const int expected[16] = {
        COLOR_BLACK,       COLOR_BLUE,        COLOR_GREEN,        COLOR_CYAN,
        COLOR_RED,         COLOR_MAGENTA,     COLOR_YELLOW,       COLOR_WHITE,
        COLOR_BLACK + 8,   COLOR_BLUE + 8,    COLOR_GREEN + 8,    COLOR_CYAN + 8,
        COLOR_RED + 8,     COLOR_MAGENTA + 8, COLOR_YELLOW + 8,   COLOR_WHITE + 8,
    };
    for (int pc = 0; pc < 16; ++pc) {
        SCOPED_TRACE(pc);
        EXPECT_EQ(cursesColourOf(pc), expected[pc]);
    }
}

}  // namespace
}  // namespace qcf
