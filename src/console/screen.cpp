/*
 * Reads and changes the grid in place. text and fill clip a run at column 80 and never wrap it
 * onto the next row, and scrollUp moves only rows 1..24, so row 25 keeps what it had.
 */
#include "console/screen.h"

#include <algorithm>

namespace qcf {

std::string Screen::text(int row, int col, int len) const {
    std::string out;
    for (int i = 0; i < len && col + i <= kCols; ++i) {
        out.push_back(static_cast<char>(at(row, col + i).ch));
    }
    return out;
}

// std::copy is sound here because each row is copied onto the row above it, so the overlapping
// ranges are read before they are overwritten.
void Screen::scrollUp(Colour fill) {
    auto rowStart = [this](int row) { return cells_.begin() + static_cast<long>(index(row, 1)); };
    std::copy(rowStart(2), rowStart(kLastRow + 1), rowStart(1));
    std::fill(rowStart(kLastRow), rowStart(kLastRow + 1), Cell{' ', fill});
}

void Screen::fill(int row, int col, int len, unsigned char ch, Colour colour) {
    for (int i = 0; i < len && col + i <= kCols; ++i) at(row, col + i) = Cell{ch, colour};
}

}  // namespace qcf
