#include "console/line_entry.h"

#include <algorithm>

#include "console/console.h"

namespace qcf {

namespace {

// Letters and digits make words for Ctrl+Left and Ctrl+Right. The accented letters of code
// page 437 count too, so that a name like "José" is one word.
bool isWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) return true;
    return (u >= 128 && u <= 154) || (u >= 160 && u <= 165) || u == 225;
}

}  // namespace

std::optional<std::string> parseEntryLine(std::string_view line) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::string();
    std::string_view rest = line.substr(start);

    if (rest.front() == '"') {
        rest.remove_prefix(1);
        const auto close = rest.find('"');
        // Without a closing quote the rest of the line is taken whole, trailing blanks too.
        if (close == std::string_view::npos) return std::string(rest);
        if (rest.find_first_not_of(' ', close + 1) != std::string_view::npos) return std::nullopt;
        return std::string(rest.substr(0, close));
    }

    // rest starts with a non-blank, so there is a last non-blank.
    rest = rest.substr(0, rest.find_last_not_of(' ') + 1);
    if (rest.find(',') != std::string_view::npos) return std::nullopt;
    return std::string(rest);
}

bool LineEditor::put(std::size_t count, char ch) {
    const std::size_t grown =
        insert_ ? text_.size() + count : std::max(text_.size(), cursor_ + count);
    if (grown > kMaxLineLength) return false;
    if (insert_) {
        text_.insert(cursor_, count, ch);
    } else {
        text_.replace(cursor_, std::min(count, text_.size() - cursor_), count, ch);
    }
    cursor_ += count;
    return true;
}

LineEditor::Result LineEditor::press(const Key& key) {
    switch (key.code) {
        case KeyCode::Char:
            return put(1, static_cast<char>(key.ch)) ? Result::Continue : Result::Bell;
        case KeyCode::Tab:
            return put(8 - cursor_ % 8, ' ') ? Result::Continue : Result::Bell;
        // Backspace at the start and Del at the end have nothing to delete: no change, and no
        // bell, since nothing was refused.
        case KeyCode::Backspace:
            if (cursor_ > 0) text_.erase(--cursor_, 1);
            return Result::Continue;
        case KeyCode::Delete:
            if (cursor_ < text_.size()) text_.erase(cursor_, 1);
            return Result::Continue;
        case KeyCode::Left:
            if (cursor_ > 0) --cursor_;
            insert_ = false;
            return Result::Continue;
        case KeyCode::Right:
            if (cursor_ < text_.size()) {
                ++cursor_;
            } else if (!put(1, ' ')) {
                return Result::Bell;
            }
            insert_ = false;
            return Result::Continue;
        case KeyCode::CtrlLeft:
            while (cursor_ > 0 && !isWordChar(text_[cursor_ - 1])) --cursor_;
            while (cursor_ > 0 && isWordChar(text_[cursor_ - 1])) --cursor_;
            insert_ = false;
            return Result::Continue;
        case KeyCode::CtrlRight:
            while (cursor_ < text_.size() && isWordChar(text_[cursor_])) ++cursor_;
            while (cursor_ < text_.size() && !isWordChar(text_[cursor_])) ++cursor_;
            insert_ = false;
            return Result::Continue;
        case KeyCode::Home:
            cursor_ = 0;
            insert_ = false;
            return Result::Continue;
        case KeyCode::End:
            cursor_ = text_.size();
            insert_ = false;
            return Result::Continue;
        case KeyCode::Insert:
            insert_ = !insert_;
            return Result::Continue;
        case KeyCode::Escape:
            text_.clear();
            cursor_ = 0;
            insert_ = false;
            return Result::Continue;
        case KeyCode::CtrlEnd:
            text_.erase(cursor_);
            insert_ = false;
            return Result::Continue;
        case KeyCode::Enter: return Result::Done;
        case KeyCode::CtrlC: return Result::Break;
        case KeyCode::Function: return Result::Continue;
        case KeyCode::Up:
        case KeyCode::Down:
        case KeyCode::Other: return Result::Bell;
    }
    return Result::Bell;
}

namespace {

// Ctrl+C during an entry ends the program; keys typed ahead must not answer the last wait.
[[noreturn]] void breakProgram(Console& con) {
    con.screen().cursor = CursorShape::Hidden;
    con.discardPending();
    con.write("*Break*");
    con.lineEnd();
    con.write("Hit any key to return to system");
    con.waitAnyKey();
    con.endProgram(130, "*Break*");
}

}  // namespace

std::string Console::readLine() {
    for (;;) {
        LineEditor editor;
        // The entry is laid out in one run from its first cell, wrapping at column 80; a scroll
        // moves that first cell up a row.
        int startRow = screen_.cursorRow;
        const int startCol = screen_.cursorCol;
        const auto rowOf = [&](int i) { return startRow + (startCol - 1 + i) / Screen::kCols; };
        const auto colOf = [&](int i) { return (startCol - 1 + i) % Screen::kCols + 1; };
        // How many cells this attempt has written, so that a shrinking text can blank them.
        int drawn = 0;

        LineEditor::Result result = LineEditor::Result::Continue;
        while (result != LineEditor::Result::Done) {
            const std::string& text = editor.text();
            const int len = static_cast<int>(text.size());
            const int cur = static_cast<int>(editor.cursor());
            // Text and cursor stay within the scrolling area.
            while (rowOf(std::max(len - 1, cur)) > Screen::kLastRow) {
                screen_.scrollUp(colour_);
                --startRow;
            }
            for (int i = 0; i < std::max(len, drawn); ++i) {
                if (rowOf(i) < 1) continue;
                putCell(rowOf(i), colOf(i),
                        i < len ? static_cast<unsigned char>(text[static_cast<std::size_t>(i)])
                                : static_cast<unsigned char>(' '));
            }
            drawn = std::max(drawn, len);
            moveTo(rowOf(cur), colOf(cur));
            screen_.cursor = editor.insertMode() ? CursorShape::Block : CursorShape::Underline;

            result = editor.press(nextKey());
            if (result == LineEditor::Result::Bell) bell();
            if (result == LineEditor::Result::Break) breakProgram(*this);
        }
        screen_.cursor = CursorShape::Hidden;

        // Enter ends the line below the last row the text uses.
        const int len = static_cast<int>(editor.text().size());
        moveTo(rowOf(std::max(len - 1, 0)), 1);
        lineEnd();

        if (auto accepted = parseEntryLine(editor.text())) return *accepted;
        lineEnd();
        write("Redo from start");
        lineEnd();
    }
}

}  // namespace qcf
