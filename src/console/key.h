#pragma once
// One key press as the program sees it, whatever terminal it came from.
#include <cstdint>

namespace qcf {

enum class KeyCode {
    Char,  // a character with a code page 437 code, in `ch`
    Enter,
    Backspace,
    Tab,
    Escape,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    CtrlLeft,
    CtrlRight,
    CtrlEnd,
    Insert,
    Delete,
    Function,  // F1..F12, number in `ch`
    CtrlC,     // Ctrl+C or Ctrl+Break
    Other,     // anything else without a use (Alt+letter, PgUp, a character without a code)
};

struct Key {
    KeyCode code = KeyCode::Other;
    unsigned char ch = 0;

    static Key character(unsigned char c) { return Key{KeyCode::Char, c}; }
    static Key of(KeyCode code) { return Key{code, 0}; }
    bool operator==(const Key&) const = default;
};

}  // namespace qcf
