#pragma once
// The 25x80 grid of code page 437 cells that every screen draws into.
#include <array>
#include <cstdint>
#include <string>

namespace qcf {

struct Colour {
    std::uint8_t fg = 7;  // 0..15
    std::uint8_t bg = 0;  // 0..7
    bool operator==(const Colour&) const = default;
};

struct Cell {
    unsigned char ch = ' ';
    Colour colour;
    bool operator==(const Cell&) const = default;
};

enum class CursorShape { Hidden, Underline, Block };

class Screen {
public:
    static constexpr int kRows = 25;
    static constexpr int kCols = 80;
    // Rows 1..24 are the program's; row 25 keeps what it had.
    static constexpr int kLastRow = 24;

    Cell& at(int row, int col) { return cells_[index(row, col)]; }
    const Cell& at(int row, int col) const { return cells_[index(row, col)]; }

    // Code page 437 bytes of len cells from (row, col), for tests and diagnostics.
    std::string text(int row, int col, int len) const;
    std::string rowText(int row) const { return text(row, 1, kCols); }
    // Rows 1..24 move up one; the new row 24 is blank in the given colours.
    void scrollUp(Colour fill);
    void fill(int row, int col, int len, unsigned char ch, Colour colour);

    int cursorRow = 1;
    int cursorCol = 1;
    CursorShape cursor = CursorShape::Hidden;

    bool operator==(const Screen&) const = default;

private:
    static std::size_t index(int row, int col) {
        return static_cast<std::size_t>((row - 1) * kCols + (col - 1));
    }
    std::array<Cell, kRows * kCols> cells_{};
};

}  // namespace qcf
