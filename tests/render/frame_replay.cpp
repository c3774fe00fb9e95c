// Writes random frame sequences as one terminal type's frame encoder sends them, with the grid
// each frame must leave, for replay_test.py to play through a terminal emulator.
//
//   frame_replay TERM SEED FRAMES  >  JSON
//
// The terminal capabilities come from the real terminfo entry of TERM.
#include <curses.h>
#include <term.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "charset/cp437.h"
#include "console/frame_encoder.h"
#include "console/terminfo_caps.h"

namespace {

using qcf::Cell;
using qcf::Colour;
using qcf::Screen;

std::string jsonString(const std::string& bytes) {
    std::string out = "\"";
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Bytes, not text: each one is a code point below 256 for the reader to turn back.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The glyphs screens draw, blanks and the shadow and box glyphs among them.
constexpr unsigned char kGlyphs[] = {' ', ' ', ' ', ' ', 'A', 'b', '0', '9', '-', '/', ',', '.',
                                     220, 223, 219, 176, 196, 205, 186, 130, 154, 225, 255, 0};

struct Painter {
    std::mt19937 rng;
    int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    unsigned char glyph() { return kGlyphs[below(static_cast<int>(sizeof kGlyphs))]; }
    // Mostly the palette the screens use, sometimes any colour.
    Colour colour() {
        static constexpr Colour kUsual[] = {{0, 7}, {15, 1}, {15, 2}, {15, 4}, {15, 5}, {1, 7}, {14, 1}, {3, 0}};
        if (below(4) == 0) {
            return Colour{static_cast<std::uint8_t>(below(16)), static_cast<std::uint8_t>(below(8))};
        }
        return kUsual[below(static_cast<int>(sizeof kUsual / sizeof kUsual[0]))];
    }

    // One change of the kinds screens make: a bar, a text, a row cleared, a scattering of
    // cells, a whole new screen; and the cursor moved or hidden.
    void change(Screen& s) {
        const int kind = below(7);
        const int row = 1 + below(Screen::kRows);
        const int col = 1 + below(Screen::kCols);
        switch (kind) {
            case 0: s.fill(row, col, 1 + below(80), glyph(), colour()); break;
            case 1: {
                const Colour c = colour();
                for (int i = 0, n = 1 + below(30); i < n && col + i <= Screen::kCols; ++i) {
                    s.at(row, col + i) = Cell{glyph(), c};
                }
                break;
            }
            case 2: s.fill(row, 1, Screen::kCols, ' ', colour()); break;
            case 3:
                for (int i = 0, n = 1 + below(40); i < n; ++i) {
                    s.at(1 + below(Screen::kRows), 1 + below(Screen::kCols)) = Cell{glyph(), colour()};
                }
                break;
            case 4:
                if (below(5) == 0) {
                    const Colour c = colour();
                    for (int r = 1; r <= Screen::kRows; ++r) s.fill(r, 1, Screen::kCols, glyph(), c);
                }
                break;
            case 5: {
                // The same text once more, with a few letters changed and a tail cut off: what a
                // step from one card to the next does to a field.
                const Colour c = colour();
                for (int i = 0; i < 20 && col + i <= Screen::kCols; ++i) {
                    s.at(row, col + i) = Cell{static_cast<unsigned char>(below(3) == 0 ? 'x' : ' '), c};
                }
                break;
            }
            default: s.fill(row, col, 1 + below(12), glyph(), colour()); break;
        }
        if (below(3) == 0) {
            s.cursorRow = 1 + below(Screen::kRows);
            s.cursorCol = 1 + below(Screen::kCols + 1);  // just past column 80 happens
            s.cursor = below(2) == 0 ? qcf::CursorShape::Hidden : qcf::CursorShape::Underline;
        }
    }
};

void printGrid(const Screen& s, bool cursorPlaced) {
    // Glyphs as UTF-8 text, colours as one hexadecimal digit a cell.
    std::string glyphs;
    std::string fg;
    std::string bg;
    for (int r = 1; r <= Screen::kRows; ++r) {
        for (int c = 1; c <= Screen::kCols; ++c) {
            const Cell& cell = s.at(r, c);
            const unsigned char ch = cell.ch == 0 ? ' ' : cell.ch;
            glyphs += qcf::cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&ch), 1));
            fg += "0123456789abcdef"[cell.colour.fg & 15];
            bg += "0123456789abcdef"[cell.colour.bg & 7];
        }
    }
    std::printf("\"glyphs\": %s, \"fg\": \"%s\", \"bg\": \"%s\", ", jsonString(glyphs).c_str(), fg.c_str(),
                bg.c_str());
    // null: the cursor is hidden and may stand anywhere.
    if (cursorPlaced) {
        std::printf("\"cursor\": [%d, %d]", std::min(s.cursorRow, Screen::kRows) - 1, std::min(s.cursorCol, Screen::kCols) - 1);
    } else {
        std::printf("\"cursor\": null");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TERM SEED FRAMES\n", argv[0]);
        return 2;
    }
    int err = 0;
    if (setupterm(argv[1], -1, &err) != OK) {
        std::fprintf(stderr, "frame_replay: no terminfo entry for %s\n", argv[1]);
        return 1;
    }
    qcf::TerminalCaps caps = qcf::terminalCapsFromTerminfo();
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    // A tty that keeps the column at an LF (as curses sets it) with odd seeds, one that adds a
    // CR to it (onlcr) with even ones.
    const bool onlcr = seed % 2 == 0;
    caps.lineDownKeepsColumn = !onlcr;
    if (!caps.usable()) {
        std::fprintf(stderr, "frame_replay: %s cannot draw a frame\n", argv[1]);
        return 1;
    }
    const bool bce = caps.backColourErase;
    const bool sixteen = caps.sixteenColours;
    const bool repeat = caps.repeatTail.present();
    const bool erase = caps.eraseChars.present();
    qcf::FrameEncoder encoder(std::move(caps));
    Painter painter{std::mt19937(seed)};
    const int frames = std::atoi(argv[3]);

    std::printf("{\"term\": \"%s\", \"onlcr\": %s, \"bce\": %s, \"sixteen\": %s, \"rep\": %s, \"ech\": %s, \"frames\": [\n", argv[1],
                onlcr ? "true" : "false", bce ? "true" : "false", sixteen ? "true" : "false", repeat ? "true" : "false",
                erase ? "true" : "false");
    // The first frame is drawn over a screen that differs in every cell, so that all of it is
    // sent; the bottom-right corner, which the encoder leaves to curses, never changes.
    Screen shown;
    for (int r = 1; r <= Screen::kRows; ++r) shown.fill(r, 1, Screen::kCols, 1, Colour{9, 3});
    shown.at(Screen::kRows, Screen::kCols) = Cell{};
    Screen next;
    next.at(Screen::kRows, Screen::kCols) = Cell{};
    encoder.forget();
    for (int f = 0; f < frames; ++f) {
        std::string bytes;
        if (f > 0 && painter.below(10) == 0) {
            // Someone else wrote meanwhile: the colours are put back first, as the terminal does.
            bytes += encoder.attributesOff();
            encoder.forget();
        }
        for (int k = 0, n = 1 + painter.below(4); k < n; ++k) painter.change(next);
        next.at(Screen::kRows, Screen::kCols) = Cell{};
        // As the program does: a hidden cursor is left wherever the frame's last glyph put it.
        const bool placeCursor = next.cursor != qcf::CursorShape::Hidden;
        encoder.encode(shown, next, placeCursor, bytes);
        std::printf("%s{\"bytes\": %s, ", f > 0 ? ",\n" : "", jsonString(bytes).c_str());
        printGrid(next, placeCursor);
        std::printf("}");
        shown = next;
    }
    std::printf("\n]}\n");
    return 0;
}
