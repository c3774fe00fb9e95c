// The typed line: keys pressed into the line editor, and the rules that turn a line into a
// text or refuse it. The bytes are read as keys (0xFF and one more byte name a key without a
// character); whatever line Enter ends is parsed, and so are the raw bytes as a line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/key.h"
#include "console/line_entry.h"
#include "fuzz_check.h"

namespace {

using qcf::Key;
using qcf::KeyCode;
using qcf::LineEditor;
using qcf::fuzz::check;

// Other is taken as the last key code, so n % kKeyCodes below reaches every code from 0 up to
// Other.
constexpr int kKeyCodes = static_cast<int>(KeyCode::Other) + 1;

// Works out from the line alone what parseEntryLine must give, case by case: blank, quoted,
// holding a comma, or plain.
void parsed(std::string_view line) {
    const std::optional<std::string> text = qcf::parseEntryLine(line);
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        check(text && text->empty(), "a blank line is not the empty text");
        return;
    }
    // Only spaces may follow a closing quote, not tabs: `"ab"  ` gives ab, `"ab" c` is refused,
    // and `"abc` gives abc.
    if (line[start] == '"') {
        // Quoted: what lies between the quotes, as typed; only blanks may follow the closing one.
        const std::string_view inner = line.substr(start + 1);
        const auto close = inner.find('"');
        if (close == std::string_view::npos) {
            check(text && *text == inner, "an unclosed quote does not give the rest of the line");
        } else if (inner.find_first_not_of(' ', close + 1) == std::string_view::npos) {
            check(text && *text == inner.substr(0, close), "a quoted text is not what lies between the quotes");
        } else {
            check(!text, "text after a closing quote was accepted");
        }
        return;
    }
    // Any comma after the first non-blank refuses an unquoted line, even one near its end, as in
    // `x, y`.
    if (line.find(',', start) != std::string_view::npos) {
        check(!text, "an unquoted comma was accepted");
        return;
    }
    // A plain line is what was typed from its first non-blank on, less trailing spaces: `  ab  `
    // has start 2 and must give ab, with only spaces left after it.
    check(text.has_value(), "a plain line without a comma was refused");
    check(!text->empty() && text->front() == line[start], "a plain line lost its first character");
    check(text->back() != ' ', "a plain line kept its trailing blanks");
    check(line.substr(start).starts_with(*text), "a plain line is not what was typed");
    check(line.substr(start + text->size()).find_first_not_of(' ') == std::string_view::npos,
          "a plain line lost more than its trailing blanks");
}

// Keys that may move the cursor but must never touch the text; Escape and Ctrl+End are left out
// because they erase.
bool movesOnly(KeyCode code) {
    switch (code) {
        case KeyCode::Left:
        case KeyCode::CtrlLeft:
        case KeyCode::CtrlRight:
        case KeyCode::Home:
        case KeyCode::End: return true;
        default: return false;
    }
}

// Takes the text, cursor and mode before the key so that each result can be checked against them.
void pressed(LineEditor& editor, const Key& key) {
    const std::string before = editor.text();
    const std::size_t cursorBefore = editor.cursor();
    const bool insertBefore = editor.insertMode();
    const LineEditor::Result result = editor.press(key);

    check(editor.text().size() <= qcf::kMaxLineLength, "the line grew past its length");
    check(editor.cursor() <= editor.text().size(), "the cursor stands beyond the text");
    // A refused or finished key, and any function key, must leave text, cursor and insert mode
    // exactly as they were.
    if (result == LineEditor::Result::Bell || result == LineEditor::Result::Done ||
        result == LineEditor::Result::Break || key.code == KeyCode::Function) {
        check(editor.text() == before && editor.cursor() == cursorBefore && editor.insertMode() == insertBefore,
              "a refused or ignored key changed the line");
    }
    if (movesOnly(key.code)) check(editor.text() == before, "a moving key changed the text");
    switch (key.code) {
        case KeyCode::Char:
            if (result == LineEditor::Result::Continue) {
                check(editor.cursor() == cursorBefore + 1 && editor.text()[cursorBefore] == static_cast<char>(key.ch),
                      "a typed character is not left of the cursor");
                // Insert always adds one byte, while overwrite grows the line only past its end:
                // on "abc" a key at cursor 1 keeps size max(3, 2) = 3, and at cursor 3 it makes 4.
                const std::size_t want = insertBefore ? before.size() + 1 : std::max(before.size(), cursorBefore + 1);
                check(editor.text().size() == want, "a typed character grew the line wrongly");
            } else {
                // A character may be refused only on a full line in insert mode, or in overwrite
                // mode with the cursor at the cap.
                check(before.size() == qcf::kMaxLineLength || (!insertBefore && cursorBefore == qcf::kMaxLineLength),
                      "a character was refused on a line with room");
            }
            break;
        case KeyCode::Home: check(editor.cursor() == 0, "Home is not the start"); break;
        case KeyCode::End: check(editor.cursor() == editor.text().size(), "End is not the end"); break;
        case KeyCode::Escape: check(editor.text().empty() && editor.cursor() == 0, "Esc left text"); break;
        case KeyCode::CtrlEnd:
            check(editor.text() == before.substr(0, cursorBefore), "Ctrl+End did not cut at the cursor");
            break;
        default: break;
    }
    // These keys must turn insert mode off; Right must do so only when it was taken.
    switch (key.code) {
        case KeyCode::Left:
        case KeyCode::CtrlLeft:
        case KeyCode::CtrlRight:
        case KeyCode::Home:
        case KeyCode::End:
        case KeyCode::Escape:
        case KeyCode::CtrlEnd:
            check(!editor.insertMode(), "a moving or erasing key left insert mode on");
            break;
        case KeyCode::Right:
            if (result == LineEditor::Result::Continue) check(!editor.insertMode(), "Right left insert mode on");
            break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The raw bytes are parsed as one line before the same bytes are replayed as keys.
    parsed(std::string_view(reinterpret_cast<const char*>(data), size));

    LineEditor editor;
    for (std::size_t i = 0; i < size; ++i) {
        Key key = Key::character(data[i]);
        // 0xFF then n names code n % kKeyCodes, with (n / kKeyCodes) % 12 + 1 as its character,
        // always 1 to 12, so n = 3 * kKeyCodes + k gives code k with character 4; a 0xFF as the
        // last byte stays a plain character.
        if (data[i] == 0xFF && i + 1 < size) {
            const std::uint8_t n = data[++i];
            const auto code = static_cast<KeyCode>(n % kKeyCodes);
            key = code == KeyCode::Char ? Key::character(0xFF)
                                        : Key{code, static_cast<unsigned char>(n / kKeyCodes % 12 + 1)};
        }
        pressed(editor, key);
        // Enter hands its line to the parse checks and starts a new line; Ctrl+C throws the line
        // away unparsed.
        if (key.code == KeyCode::Enter) {
            parsed(editor.text());
            editor = LineEditor();
        } else if (key.code == KeyCode::CtrlC) {
            editor = LineEditor();
        }
    }
    // A line still open when the bytes run out is parsed as well.
    parsed(editor.text());
    return 0;
}
