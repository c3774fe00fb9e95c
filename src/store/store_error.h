#pragma once
// A file error with the text the user is shown ("File not found", "Input past end of file", ...)
// and a kind, so that callers decide on the kind and never compare texts.
#include <stdexcept>
#include <string>

namespace qcf {

enum class StoreErrorKind {
    NotFound,  // the file does not exist
    Damaged,   // the file exists but does not hold what it should
    Io,        // the system refused an open, a read or a write
    Busy,      // another program held the file longer than we wait
    Changed,   // another copy of the program changed what a save was to replace; nothing written
};

class StoreError : public std::runtime_error {
public:
    StoreError(StoreErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    StoreErrorKind kind() const noexcept { return kind_; }

private:
    StoreErrorKind kind_;
};

}  // namespace qcf
