#pragma once
// Shared test helpers: temporary data directories, file bytes, grid reading.
#include <filesystem>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "store/store_error.h"

namespace qcf::test {

// A fresh directory removed with everything in it when the test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

// The text of a grid row or part of it, code page 437 shown as UTF-8 for readable failures.
std::string utf8Text(const Screen& screen, int row, int col, int len);
std::string utf8Row(const Screen& screen, int row);
// True when all len cells from (row, col) have the colours fg/bg.
bool allColour(const Screen& screen, int row, int col, int len, int fg, int bg);

// The text of the StoreError an action throws, or "(no error)".
std::string storeErrorOf(const auto& action) {
    try {
        action();
    } catch (const StoreError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace qcf::test
