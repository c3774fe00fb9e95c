// The key decoder: what curses hands over (a status and a value) as a key, and what an Esc
// with the characters after it amounts to. Each 5 bytes are one get_wch result (a status byte,
// then the value); the same bytes, read as characters, are an escape tail.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/cp437.h"
#include "console/curses_terminal.h"
#include "fuzz_check.h"

namespace {

using qcf::EscapeTail;
using qcf::Key;
using qcf::KeyCode;
using qcf::fuzz::check;

void decoded(int status, wint_t value, const qcf::ExtraKeyCodes& extra) {
    const Key key = qcf::decodeKey(status, value, extra);
    switch (key.code) {
        case KeyCode::Char:
            // A character key is the character typed, in its code page 437 code.
            check(status == OK, "a key code became a character");
            check(key.ch >= 0x20 && key.ch != 0x7F, "a control character became a typed character");
            check(qcf::cp437ToUnicode(key.ch) == static_cast<char32_t>(value), "a character changed on its way in");
            break;
        case KeyCode::Function:
            check(key.ch >= 1 && key.ch <= 12, "a function key outside F1 to F12");
            break;
        default: check(key.ch == 0, "a key without a character carries one"); break;
    }
    if (status != OK && status != KEY_CODE_YES) check(key.code == KeyCode::Other, "a failed read became a key");
}

void classified(const std::u32string& tail) {
    const EscapeTail waited = qcf::classifyEscapeTail(tail, false);
    const EscapeTail timedOut = qcf::classifyEscapeTail(tail, true);
    check(timedOut != EscapeTail::Incomplete, "a tail still waited for after the wait was over");
    // The wait only decides what is not decided yet.
    if (waited != EscapeTail::Incomplete) check(waited == timedOut, "the wait changed a decided tail");
    if (tail.empty() || (tail[0] != U'[' && tail[0] != U'O')) {
        check(timedOut == EscapeTail::Separate, "a character that begins no sequence joined the Esc");
    }
    // Once decided, more characters do not undo it (they are read as keys of their own).
    if (!tail.empty()) {
        const EscapeTail shorter = qcf::classifyEscapeTail(std::u32string_view(tail).substr(0, tail.size() - 1), false);
        if (shorter == EscapeTail::Separate) check(waited == EscapeTail::Separate, "a separate Esc became a sequence");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // The terminal's own codes for the Ctrl keys, or none.
    const qcf::ExtraKeyCodes extra{data[0] ? KEY_MAX + data[0] : 0, data[1] ? KEY_MAX + data[1] : 0,
                                   data[2] ? KEY_MAX + data[2] : 0};
    std::u32string tail;
    for (std::size_t i = 3; i + 5 <= size; i += 5) {
        const int status = data[i] % 3 == 0 ? OK : data[i] % 3 == 1 ? KEY_CODE_YES : ERR;
        const auto value = static_cast<wint_t>(data[i + 1] | data[i + 2] << 8 | data[i + 3] << 16 | data[i + 4] << 24);
        decoded(status, value, extra);
        // Small values too, where the interesting ones are.
        decoded(status, static_cast<wint_t>(data[i + 1] | (data[i + 2] & 0x3) << 8), extra);
        tail.push_back(static_cast<char32_t>(data[i + 1] & 0x7F));
    }
    classified(tail);
    for (std::size_t i = 3; i < size; ++i) {
        classified(std::u32string(1, U'[') + std::u32string(1, static_cast<char32_t>(data[i])));
    }
    return 0;
}
