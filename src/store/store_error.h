#pragma once
// A file error with the text the user is shown ("File not found", "Input past end of file", ...).
#include <stdexcept>
#include <string>

namespace qcf {

class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace qcf
