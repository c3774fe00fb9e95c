#pragma once
// The quoted-text format shared by the index, card and log files.
#include <string>
#include <string_view>
#include <vector>

namespace qcf {

// Reads values one after the other from a whole file's bytes.
// Files written by other editors are read as well: a bare LF ends a line like CR LF, and a
// Ctrl+Z at the very end (the end-of-file mark old DOS editors leave) is the end of the file.
class ValueReader {
public:
    explicit ValueReader(std::string_view data);
    // True when nothing at all is left (the test made before each row).
    bool atEnd() const { return pos_ >= data_.size(); }
    // The next value; throws StoreError(Damaged, "Input past end of file") when the file ends first.
    std::string next();

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

// A value as the files can hold it: a double quote becomes an apostrophe, CR and LF blanks.
std::string storableValue(std::string_view value);

// One record line: each value in double quotes, separated by commas, ended by CR LF.
// A double quote cannot be stored, so one inside a value is written as an apostrophe; a CR or LF,
// which would split the record, is written as a blank.
std::string formatRecordLine(const std::vector<std::string>& values);

// A text for a message: control characters, which the screen would show as glyphs or not at
// all, are written as \xHH (Ctrl+Z as \x1A); everything else stays as it is.
std::string printableText(std::string_view text);

}  // namespace qcf
