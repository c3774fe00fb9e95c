#pragma once
// Fixture files and an expected-grid painter for the card screens.
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "charset/cp437.h"
#include "console/scripted_terminal.h"
#include "console/screen.h"

namespace qcf::test {

// One line of a data file: quoted values, commas, CR LF.
inline std::string recordLine(const std::vector<std::string>& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) line += ',';
        line += '"' + values[i] + '"';
    }
    return line + "\r\n";
}

// An index of n cards numbered 1..n, named Last<i>, First<i>, Co<i>.
inline std::string indexOf(int n) {
    std::string bytes;
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        bytes += recordLine({k, "Last" + k, "First" + k, "Co" + k});
    }
    return bytes;
}

// The sixteen card-file values of a plain card, named after its number.
inline std::vector<std::string> plainCard(int n) {
    const std::string k = std::to_string(n);
    return {"Last" + k, "First" + k, "Co" + k, "", "", "", "", "", "", "", "", "N", "000000",
            "121226", "", ""};
}

// Where the card's fields sit, relative to the name row (5 on the form and review, 4 on the
// card display): the bar, its green box, where the value goes, and the box's mask.
struct FieldLayout {
    const char* name;
    int dRow;
    int barCol;
    int barWidth;
    const char* label;
    int boxCol;
    int boxWidth;
    int valueCol;
    const char* mask;
};

inline constexpr FieldLayout kLayout[] = {
    {"first name", 0, 5, 30, " FIRST NAME ", 17, 17, 18, nullptr},
    {"last name", 0, 40, 29, " LAST NAME ", 51, 17, 52, nullptr},
    {"company", 2, 5, 62, " COMPANY ", 14, 52, 15, nullptr},
    {"address", 4, 5, 60, " ADDRESS ", 14, 50, 15, nullptr},
    {"city", 6, 5, 29, " CITY ", 11, 22, 12, nullptr},
    {"state", 6, 36, 12, " STATE      ", 43, 4, 44, nullptr},
    {"zip", 6, 50, 18, " ZIP ", 55, 12, 56, "     -"},
    {"business phone", 8, 5, 31, " BUSINESS PHONE ", 21, 14, 22, "   -   -"},
    {"home phone", 8, 40, 27, " HOME PHONE ", 52, 14, 53, "   -   -"},
    {"fax", 10, 5, 20, " FAX ", 10, 14, 11, "   -   -"},
    {"original record date", 10, 30, 33, " ORIGINAL RECORD DATE ", 52, 10, 53, nullptr},
    {"last contact date", 12, 5, 30, " LAST CONTACT DATE ", 24, 10, 25, "  /  /"},
    {"flag", 12, 37, 16, " FLAG (Y/N)     ", 49, 3, 50, nullptr},
    {"flag date", 12, 55, 22, " FLAG DATE ", 66, 10, 67, "  /  /"},
    {"remarks", 14, 5, 62, " REMARKS ", 14, 52, 15, nullptr},
    {"title", 16, 5, 40, " TITLE ", 12, 32, 13, nullptr},
};

inline const FieldLayout& layoutOf(std::string_view name) {
    for (const FieldLayout& f : kLayout) {
        if (name == f.name) return f;
    }
    throw std::logic_error("no such field");
}

// A screen painted the way a screen should look, compared with a frame cell by cell.
class ExpectedGrid {
public:
    ExpectedGrid() {
        for (int r = 1; r <= Screen::kRows; ++r) grid_.fill(r, 1, Screen::kCols, ' ', Colour{0, 7});
    }

    void text(int row, int col, std::string_view s, int fg, int bg) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            grid_.at(row, col + static_cast<int>(i)) =
                Cell{static_cast<unsigned char>(s[i]), Colour{static_cast<std::uint8_t>(fg),
                                                              static_cast<std::uint8_t>(bg)}};
        }
    }
    // A bar with its drop shadow: the label padded to the width, 220 to its right, 223s below.
    void bar(int row, int col, int width, std::string_view label, int fg = 15, int bg = 1) {
        std::string padded(label);
        padded.resize(static_cast<std::size_t>(width), ' ');
        text(row, col, padded, fg, bg);
        text(row, col + width, std::string(1, glyph::kLowerHalf), 0, 7);
        text(row + 1, col + 1, std::string(static_cast<std::size_t>(width), glyph::kUpperHalf), 0, 7);
    }
    void greenBlanks(int row, int col, int width) {
        text(row, col, std::string(static_cast<std::size_t>(width), ' '), 15, 2);
    }
    // A field's bar with its empty box, as the form draws it.
    void emptyField(int nameRow, const FieldLayout& f, bool withMask) {
        const int row = nameRow + f.dRow;
        bar(row, f.barCol, f.barWidth, f.label);
        greenBlanks(row, f.boxCol, f.boxWidth);
        if (withMask && f.mask != nullptr) text(row, f.valueCol, f.mask, 15, 2);
    }
    // The card of the review screen and the card display: `number` as shown from column 20,
    // `name` as shown from column 36, and `shown` the value in each field's box by field name
    // (the address goes behind one blank from column 14).
    void card(int nameRow, std::string_view number, std::string_view name,
              const std::map<std::string, std::string>& shown) {
        bar(nameRow, 5, 21, " RECORD NUMBER");
        text(nameRow, 20, number, 15, 2);
        bar(nameRow, 30, 37, " NAME");
        greenBlanks(nameRow, 36, 30);
        text(nameRow, 36, name, 15, 2);
        for (const FieldLayout& f : kLayout) {
            if (f.dRow == 0) continue;
            emptyField(nameRow, f, false);
            auto it = shown.find(f.name);
            if (it == shown.end()) continue;
            if (std::string_view(f.name) == "address") {
                text(nameRow + f.dRow, 14, " " + it->second, 15, 2);
            } else {
                text(nameRow + f.dRow, f.valueCol, it->second, 15, 2);
            }
        }
    }

    // The cells of rows from..to that differ, one line each (empty when the frame matches).
    std::string diff(const Screen& s, int fromRow, int toRow) const {
        std::ostringstream out;
        int shown = 0;
        for (int r = fromRow; r <= toRow; ++r) {
            for (int c = 1; c <= Screen::kCols; ++c) {
                const Cell& want = grid_.at(r, c);
                const Cell& got = s.at(r, c);
                if (want == got) continue;
                if (shown++ < 12) {
                    out << r << "," << c << ": want '" << cp437ToUtf8(std::string(1, static_cast<char>(want.ch)))
                        << "' " << int{want.colour.fg} << "/" << int{want.colour.bg} << ", got '"
                        << cp437ToUtf8(std::string(1, static_cast<char>(got.ch))) << "' "
                        << int{got.colour.fg} << "/" << int{got.colour.bg} << "\n";
                }
            }
        }
        if (shown > 12) out << "... " << shown << " cells differ\n";
        return out.str();
    }

private:
    Screen grid_;
};

// The index of the first frame at or after `from` whose cells at (row, col) read `text`;
// -1 when there is none.
inline int findFrame(const ScriptedTerminal& term, int row, int col, std::string_view text,
                     int from = 0) {
    const auto& frames = term.frames();
    for (int i = from; i < static_cast<int>(frames.size()); ++i) {
        if (frames[static_cast<std::size_t>(i)].text(row, col, static_cast<int>(text.size())) == text) {
            return i;
        }
    }
    return -1;
}

inline bool isTitleScreen(const Screen& s) { return s.text(19, 16, 16) == " Enter Option   "; }

}  // namespace qcf::test
