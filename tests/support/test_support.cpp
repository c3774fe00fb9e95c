/*
 * Implements the shared test helpers: a uniquely named temporary directory removed with its
 * contents on destruction, whole-file binary reads and writes, and reads of grid text and colours,
 * with the text converted from code page 437 to UTF-8.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "charset/cp437.h"

namespace qcf::test {

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template lives in a writable string
    // and path_ is set from it afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qcf-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string utf8Text(const Screen& screen, int row, int col, int len) {
    return cp437ToUtf8(screen.text(row, col, len));
}

std::string utf8Row(const Screen& screen, int row) { return utf8Text(screen, row, 1, Screen::kCols); }

bool allColour(const Screen& screen, int row, int col, int len, int fg, int bg) {
    for (int i = 0; i < len; ++i) {
        const Colour c = screen.at(row, col + i).colour;
        if (c.fg != fg || c.bg != bg) return false;
    }
    return true;
}

}  // namespace qcf::test
