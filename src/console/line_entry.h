#pragma once
// The rules that turn an edited line into one text, and the line editor's state.
#include <optional>
#include <string>
#include <string_view>

#include "console/key.h"

namespace qcf {

inline constexpr std::size_t kMaxLineLength = 255;

// The accepted text, or nothing when the line must be refused with "Redo from start".
std::optional<std::string> parseEntryLine(std::string_view line);

// The editing state of one entry, independent of the screen.
class LineEditor {
public:
    enum class Result { Continue, Done, Break, Bell };
    Result press(const Key& key);
    const std::string& text() const { return text_; }
    std::size_t cursor() const { return cursor_; }
    bool insertMode() const { return insert_; }

private:
    // Puts count copies of ch at the cursor as if typed, honouring the mode; false, with
    // nothing changed, when the text would grow past kMaxLineLength.
    bool put(std::size_t count, char ch);

    std::string text_;
    std::size_t cursor_ = 0;
    bool insert_ = false;
};

}  // namespace qcf
