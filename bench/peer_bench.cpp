// Measures qcf beside abook, the curses address book people use for the same job, in one run on
// one machine: both run in a pseudo-terminal of 80x25 and hold the same contacts. Prints start-up
// time, memory (private, PSS, private dirty), browsing speed and terminal traffic (bytes per step
// against abook's and against an ordinary diffing renderer, and what they take at 9600 and 2400
// baud) at 0, 10, 100 and 750 cards.
//
//   bench_peer_bench [--quick] [--qcf PATH] [--peer PATH] [--cards N]... [--runs START BROWSE]
//
// --quick only checks that every step works (few runs, few cards). --cards measures the card
// counts given instead; --runs sets how many start-ups and how many browsing runs give each
// median. Exit status: 0 when every
// step worked (and, in the full run, every target was met), 1 when a step failed, 3 when a
// target was missed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/console.h"
#include "charset/cp437.h"
#include "console/scripted_terminal.h"
#include "print/printer.h"
#include "shell/app.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

struct HarnessError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double msBetween(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::size_t utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// ---------------------------------------------------------------------------------------------
// What a cell looks like, whoever drew it: the glyph and its effective colours (reverse video
// already applied). Colours are terminal colour numbers 0..255; kDefaultFg and kDefaultBg stand
// for the terminal's own.
constexpr int kDefaultFg = -1;
constexpr int kDefaultBg = -2;

struct Look {
    char32_t ch = U' ';
    int fg = kDefaultFg;
    int bg = kDefaultBg;
    bool bold = false;
};

// Two cells look alike when glyph and background agree and, unless the glyph is a blank,
// foreground and weight agree too: a blank's foreground cannot be seen.
bool alike(const Look& a, const Look& b) {
    if (a.ch != b.ch || a.bg != b.bg) return false;
    return a.ch == U' ' || (a.fg == b.fg && a.bold == b.bold);
}

using Grid = std::array<Look, kRows * kCols>;

// The colours that the last written cell left set on the terminal, for the floor.
struct PenState {
    int fg = kDefaultFg;
    int bg = kDefaultBg;
    bool bold = false;
};

std::size_t digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

std::size_t colourParamLength(int c, bool background) {
    if (c < 0) return 2;              // 39 / 49
    if (c < 8) return 2;              // 3N / 4N
    if (c < 16) return background ? 3 : 2;  // 10N / 9N
    return 5 + digits(c);             // 38;5;N
}

// The bytes an ordinary diffing renderer that knew both screens exactly would send, the floor a
// renderer is measured against: runs of changed cells on a row less than kBridge unchanged cells
// apart are joined (the cells between written again); per joined run one cursor address
// (ESC [ row ; col H), then each cell's UTF-8 bytes, and one SGR holding only the parameters
// that differ from the cell written before.
constexpr int kBridge = 3;

struct Traffic {
    std::size_t floor = 0;
    std::size_t text = 0;  // the UTF-8 bytes of the changed cells alone
    // What no renderer can go below, whatever its tricks: the glyph bytes of the changed cells,
    // where a stretch of one glyph counts no more than the glyph and the shortest repeat (ESC [ n b,
    // 4 bytes) and a stretch of blanks no more than the shortest erase (ESC [ K, 3 bytes), plus one
    // byte for each break between changed cells, since getting across it takes a move or the
    // cells in between, either at least a byte. Colours count nothing.
    std::size_t least = 0;
};

void addFloorBytes(const Grid& before, const Grid& after, PenState& pen, Traffic& t) {
    auto cellBytes = [&](const Look& cell) {
        std::size_t bytes = utf8Length(cell.ch);
        std::size_t params = 0;
        std::size_t paramBytes = 0;
        const bool visibleFg = cell.ch != U' ';
        if (visibleFg && cell.bold != pen.bold) {
            ++params, paramBytes += cell.bold ? 1 : 2;
            pen.bold = cell.bold;
        }
        if (visibleFg && cell.fg != pen.fg) {
            ++params, paramBytes += colourParamLength(cell.fg, false);
            pen.fg = cell.fg;
        }
        if (cell.bg != pen.bg) {
            ++params, paramBytes += colourParamLength(cell.bg, true);
            pen.bg = cell.bg;
        }
        if (params > 0) bytes += 3 + paramBytes + (params - 1);
        return bytes;
    };
    bool anyChanged = false;
    for (int r = 0; r < kRows; ++r) {
        int lastWritten = -100;  // the column after the last cell written on this row
        for (int c = 0; c < kCols; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * kCols + c);
            if (alike(before[i], after[i])) continue;
            t.text += utf8Length(after[i].ch);
            if (c != lastWritten) {
                if (anyChanged) t.least += 1;
                anyChanged = true;
            }
            // A stretch of one glyph among the changed cells: its cells from here on.
            const bool continues = c > 0 && c == lastWritten && after[i - 1].ch == after[i].ch;
            if (!continues) {
                int n = 1;
                while (c + n < kCols && !alike(before[i + static_cast<std::size_t>(n)], after[i + static_cast<std::size_t>(n)]) &&
                       after[i + static_cast<std::size_t>(n)].ch == after[i].ch) {
                    ++n;
                }
                const std::size_t plain = utf8Length(after[i].ch) * static_cast<std::size_t>(n);
                const std::size_t shortest = after[i].ch == U' ' ? 3 : utf8Length(after[i].ch) + 4;
                t.least += std::min(plain, shortest);
            }
            const int gap = c - lastWritten;
            if (gap > 0 && gap <= kBridge) {
                for (int g = lastWritten; g < c; ++g) t.floor += cellBytes(after[static_cast<std::size_t>(r * kCols + g)]);
            } else if (gap != 0) {
                t.floor += 4 + digits(r + 1) + digits(c + 1);
            }
            t.floor += cellBytes(after[i]);
            lastWritten = c + 1;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A small terminal model: enough of xterm to follow what ncurses sends for TERM=xterm-256color
// (cursor addressing and moves, erases, inserts and deletes, scrolling regions, insert mode,
// repeat, SGR colours, the DEC line-drawing set, UTF-8).
class Vt {
public:
    Vt() { reset(); }

    void feed(std::string_view bytes) {
        for (const char ch : bytes) byte(static_cast<unsigned char>(ch));
    }

    Grid grid() const {
        Grid g;
        for (std::size_t i = 0; i < cells_.size(); ++i) g[i] = lookOf(cells_[i]);
        return g;
    }
    std::string rowUtf8(int row0) const {
        std::string s;
        for (int c = 0; c < kCols; ++c) appendUtf8(s, cells_[idx(row0, c)].ch);
        return s;
    }
    // The first row (0-based) at or below fromRow that holds the text; -1 when none does.
    int findRow(std::string_view text, int fromRow = 0) const {
        for (int r = fromRow; r < kRows; ++r) {
            if (rowUtf8(r).find(text) != std::string::npos) return r;
        }
        return -1;
    }
    bool contains(std::string_view text) const { return findRow(text) >= 0; }
    std::string dump() const {
        std::string s;
        for (int r = 0; r < kRows; ++r) s += rowUtf8(r) + "\n";
        return s;
    }

private:
    struct Attr {
        int fg = kDefaultFg;
        int bg = kDefaultBg;
        bool bold = false;
        bool reverse = false;
    };
    struct VCell {
        char32_t ch = U' ';
        Attr a;
    };
    enum class State { Ground, Esc, EscCharset, Csi, Osc, OscEsc };

    static std::size_t idx(int r, int c) { return static_cast<std::size_t>(r * kCols + c); }

    static Look lookOf(const VCell& v) {
        Look l;
        l.ch = v.ch;
        l.fg = v.a.fg;
        l.bg = v.a.bg;
        l.bold = v.a.bold;
        if (v.a.reverse) {
            // Reverse video shows the background colour as the glyph's and vice versa; the
            // terminal's default colours swap places too.
            const int fg = v.a.bg == kDefaultBg ? -3 : v.a.bg;
            const int bg = v.a.fg == kDefaultFg ? -4 : v.a.fg;
            l.fg = fg;
            l.bg = bg;
        }
        return l;
    }

    void reset() {
        cells_.assign(static_cast<std::size_t>(kRows * kCols), VCell{});
        row_ = col_ = 0;
        wrapPending_ = false;
        attr_ = Attr{};
        top_ = 0;
        bottom_ = kRows - 1;
        insert_ = false;
        g0Graphics_ = g1Graphics_ = shifted_ = false;
        state_ = State::Ground;
        utfLeft_ = 0;
    }

    VCell blank() const {
        VCell v;
        v.a.bg = attr_.bg;  // erasing fills with the current background (bce)
        return v;
    }

    void clampCursor() {
        row_ = std::clamp(row_, 0, kRows - 1);
        col_ = std::clamp(col_, 0, kCols - 1);
        wrapPending_ = false;
    }

    void scrollUp(int top, int bottom, int n) {
        for (int i = 0; i < n; ++i) {
            for (int r = top; r < bottom; ++r) {
                for (int c = 0; c < kCols; ++c) cells_[idx(r, c)] = cells_[idx(r + 1, c)];
            }
            for (int c = 0; c < kCols; ++c) cells_[idx(bottom, c)] = blank();
        }
    }
    void scrollDown(int top, int bottom, int n) {
        for (int i = 0; i < n; ++i) {
            for (int r = bottom; r > top; --r) {
                for (int c = 0; c < kCols; ++c) cells_[idx(r, c)] = cells_[idx(r - 1, c)];
            }
            for (int c = 0; c < kCols; ++c) cells_[idx(top, c)] = blank();
        }
    }
    void lineFeed() {
        wrapPending_ = false;
        if (row_ == bottom_) {
            scrollUp(top_, bottom_, 1);
        } else if (row_ < kRows - 1) {
            ++row_;
        }
    }
    void reverseIndex() {
        wrapPending_ = false;
        if (row_ == top_) {
            scrollDown(top_, bottom_, 1);
        } else if (row_ > 0) {
            --row_;
        }
    }

    void print(char32_t ch) {
        if (ch >= 0x60 && ch <= 0x7E && (shifted_ ? g1Graphics_ : g0Graphics_)) {
            static const char32_t kLineDrawing[] = {
                U'◆', U'▒', U'␉', U'␌', U'␍', U'␊', U'°', U'±', U'␤', U'␋', U'┘', U'┐', U'┌', U'└', U'┼', U'⎺',
                U'⎻', U'─', U'⎼', U'⎽', U'├', U'┤', U'┴', U'┬', U'│', U'≤', U'≥', U'π', U'≠', U'£', U'·'};
            ch = kLineDrawing[ch - 0x60];
        }
        if (wrapPending_) {
            col_ = 0;
            lineFeed();
        }
        if (insert_) {
            for (int c = kCols - 1; c > col_; --c) cells_[idx(row_, c)] = cells_[idx(row_, c - 1)];
        }
        cells_[idx(row_, col_)] = VCell{ch, attr_};
        lastPrinted_ = ch;
        if (col_ == kCols - 1) {
            wrapPending_ = true;
        } else {
            ++col_;
        }
    }

    void byte(unsigned char b) {
        switch (state_) {
            case State::Ground: ground(b); return;
            case State::Esc: escape(b); return;
            case State::EscCharset:
                if (charsetTarget_ == '(') g0Graphics_ = b == '0';
                if (charsetTarget_ == ')') g1Graphics_ = b == '0';
                state_ = State::Ground;
                return;
            case State::Csi: csiByte(b); return;
            case State::Osc:
                if (b == 0x07) state_ = State::Ground;
                if (b == 0x1B) state_ = State::OscEsc;
                return;
            case State::OscEsc: state_ = State::Ground; return;
        }
    }

    void ground(unsigned char b) {
        if (utfLeft_ > 0) {
            if ((b & 0xC0) == 0x80) {
                utfChar_ = (utfChar_ << 6) | (b & 0x3F);
                if (--utfLeft_ == 0) print(utfChar_);
                return;
            }
            utfLeft_ = 0;  // a broken sequence: start again with this byte
        }
        if (b >= 0xC0) {
            utfLeft_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
            utfChar_ = b & (b >= 0xF0 ? 0x07 : b >= 0xE0 ? 0x0F : 0x1F);
            return;
        }
        if (b >= 0x20 && b != 0x7F && b < 0x80) {
            print(b);
            return;
        }
        switch (b) {
            case 0x1B: state_ = State::Esc; return;
            case '\r': col_ = 0; wrapPending_ = false; return;
            case '\n': case 0x0B: case 0x0C: lineFeed(); return;
            case 0x08: if (col_ > 0) --col_; wrapPending_ = false; return;
            case '\t': col_ = std::min(kCols - 1, (col_ / 8 + 1) * 8); wrapPending_ = false; return;
            case 0x0E: shifted_ = true; return;
            case 0x0F: shifted_ = false; return;
            default: return;
        }
    }

    void escape(unsigned char b) {
        state_ = State::Ground;
        switch (b) {
            case '[': state_ = State::Csi; params_.clear(); private_ = 0; return;
            case ']': state_ = State::Osc; return;
            case '(': case ')': case '*': case '+':
                charsetTarget_ = static_cast<char>(b);
                state_ = State::EscCharset;
                return;
            case '7': savedRow_ = row_, savedCol_ = col_, savedAttr_ = attr_; return;
            case '8': row_ = savedRow_, col_ = savedCol_, attr_ = savedAttr_; clampCursor(); return;
            case 'M': reverseIndex(); return;
            case 'D': lineFeed(); return;
            case 'E': col_ = 0; lineFeed(); return;
            case 'c': reset(); return;
            default: return;
        }
    }

    void csiByte(unsigned char b) {
        if (b >= 0x30 && b <= 0x3F) {
            if ((b == '?' || b == '>' || b == '<' || b == '=') && params_.empty()) {
                private_ = static_cast<char>(b);
            } else {
                params_ += static_cast<char>(b);
            }
            return;
        }
        if (b >= 0x20 && b <= 0x2F) return;  // intermediates: none that matters here
        state_ = State::Ground;
        if (b >= 0x40 && b <= 0x7E) csi(static_cast<char>(b));
    }

    std::vector<int> numbers() const {
        std::vector<int> out;
        int cur = -1;
        for (const char ch : params_) {
            if (ch >= '0' && ch <= '9') {
                cur = (cur < 0 ? 0 : cur) * 10 + (ch - '0');
            } else if (ch == ';' || ch == ':') {
                out.push_back(cur);
                cur = -1;
            }
        }
        out.push_back(cur);
        return out;
    }

    void sgr(const std::vector<int>& p) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            const int v = p[i] < 0 ? 0 : p[i];
            if (v == 0) attr_ = Attr{};
            else if (v == 1) attr_.bold = true;
            else if (v == 22) attr_.bold = false;
            else if (v == 7) attr_.reverse = true;
            else if (v == 27) attr_.reverse = false;
            else if (v >= 30 && v <= 37) attr_.fg = v - 30;
            else if (v == 39) attr_.fg = kDefaultFg;
            else if (v >= 40 && v <= 47) attr_.bg = v - 40;
            else if (v == 49) attr_.bg = kDefaultBg;
            else if (v >= 90 && v <= 97) attr_.fg = v - 90 + 8;
            else if (v >= 100 && v <= 107) attr_.bg = v - 100 + 8;
            else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
                (v == 38 ? attr_.fg : attr_.bg) = p[i + 2];
                i += 2;
            }
        }
    }

    void eraseCells(int row, int from, int to) {  // columns [from, to)
        for (int c = std::max(0, from); c < std::min(kCols, to); ++c) cells_[idx(row, c)] = blank();
    }

    void csi(char final) {
        const std::vector<int> p = numbers();
        auto arg = [&](std::size_t i, int dflt) { return i < p.size() && p[i] > 0 ? p[i] : dflt; };
        const int n = arg(0, 1);
        if (private_ != 0) {
            // Private modes: the alternate screen starts clear; the rest changes no cell.
            if ((final == 'h' || final == 'l') && (p[0] == 1049 || p[0] == 1047 || p[0] == 47)) {
                cells_.assign(cells_.size(), blank());
            }
            return;
        }
        switch (final) {
            case '@':
                for (int c = kCols - 1; c >= col_; --c) {
                    cells_[idx(row_, c)] = c - n >= col_ ? cells_[idx(row_, c - n)] : blank();
                }
                wrapPending_ = false;
                return;
            case 'A': row_ -= n; clampCursor(); return;
            case 'B': case 'e': row_ += n; clampCursor(); return;
            case 'C': case 'a': col_ += n; clampCursor(); return;
            case 'D': col_ -= n; clampCursor(); return;
            case 'E': row_ += n; col_ = 0; clampCursor(); return;
            case 'F': row_ -= n; col_ = 0; clampCursor(); return;
            case 'G': case '`': col_ = n - 1; clampCursor(); return;
            case 'd': row_ = n - 1; clampCursor(); return;
            case 'H': case 'f': row_ = arg(0, 1) - 1; col_ = arg(1, 1) - 1; clampCursor(); return;
            case 'J': {
                const int mode = p[0] < 0 ? 0 : p[0];
                if (mode == 0) {
                    eraseCells(row_, col_, kCols);
                    for (int r = row_ + 1; r < kRows; ++r) eraseCells(r, 0, kCols);
                } else if (mode == 1) {
                    for (int r = 0; r < row_; ++r) eraseCells(r, 0, kCols);
                    eraseCells(row_, 0, col_ + 1);
                } else {
                    for (int r = 0; r < kRows; ++r) eraseCells(r, 0, kCols);
                }
                return;
            }
            case 'K': {
                const int mode = p[0] < 0 ? 0 : p[0];
                if (mode == 0) eraseCells(row_, col_, kCols);
                else if (mode == 1) eraseCells(row_, 0, col_ + 1);
                else eraseCells(row_, 0, kCols);
                return;
            }
            case 'L':
                if (row_ >= top_ && row_ <= bottom_) scrollDown(row_, bottom_, n);
                return;
            case 'M':
                if (row_ >= top_ && row_ <= bottom_) scrollUp(row_, bottom_, n);
                return;
            case 'P':
                for (int c = col_; c < kCols; ++c) {
                    cells_[idx(row_, c)] = c + n < kCols ? cells_[idx(row_, c + n)] : blank();
                }
                return;
            case 'S': scrollUp(top_, bottom_, n); return;
            case 'T': scrollDown(top_, bottom_, n); return;
            case 'X': eraseCells(row_, col_, col_ + n); return;
            case 'b':
                for (int i = 0; i < n; ++i) print(lastPrinted_);
                return;
            case 'm': sgr(p); return;
            case 'r':
                top_ = arg(0, 1) - 1;
                bottom_ = arg(1, kRows) - 1;
                if (top_ >= bottom_ || bottom_ >= kRows) top_ = 0, bottom_ = kRows - 1;
                row_ = col_ = 0;
                wrapPending_ = false;
                return;
            case 'h': case 'l':
                if (p[0] == 4) insert_ = final == 'h';
                return;
            case 's': savedRow_ = row_, savedCol_ = col_; return;
            case 'u': row_ = savedRow_, col_ = savedCol_; clampCursor(); return;
            default: return;
        }
    }

    std::vector<VCell> cells_;
    int row_ = 0, col_ = 0;
    bool wrapPending_ = false;
    Attr attr_;
    int top_ = 0, bottom_ = kRows - 1;
    bool insert_ = false;
    bool g0Graphics_ = false, g1Graphics_ = false, shifted_ = false;
    char charsetTarget_ = '(';
    int savedRow_ = 0, savedCol_ = 0;
    Attr savedAttr_;
    State state_ = State::Ground;
    std::string params_;
    char private_ = 0;
    int utfLeft_ = 0;
    char32_t utfChar_ = 0;
    char32_t lastPrinted_ = U' ';
};

// ---------------------------------------------------------------------------------------------
// One program running in a pseudo-terminal of 80x25, its output read into the terminal model.
struct Memory {
    // Private_Clean + Private_Dirty of every mapping but a shared library's: the heap, the stack,
    // anonymous memory and the program's own file. A library's pages count as private whenever
    // no other process happens to map that library, which says more about the machine than
    // about the program.
    long privateKb = -1;
    long rollupKb = -1;   // Private_Clean + Private_Dirty from smaps_rollup, libraries and all
    long pssKb = -1;      // Pss from smaps_rollup: shared pages divided among their users
    long dirtyKb = -1;    // Private_Dirty from smaps_rollup: what the process alone has written
    long peakRssKb = -1;  // VmHWM
};

bool isSharedLibrary(std::string_view mappingLine) {
    const std::size_t slash = mappingLine.find('/');
    return slash != std::string_view::npos && mappingLine.find(".so", slash) != std::string_view::npos;
}

// Sums Private_Clean and Private_Dirty over the mappings of /proc/PID/smaps that are no shared
// library's.
long privateWithoutLibraries(const std::string& smaps) {
    long total = 0;
    bool library = false;
    std::istringstream in(smaps);
    std::string line;
    while (std::getline(in, line)) {
        const bool header = !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                            line.find('-') != std::string::npos && line.find(':') > line.find(' ');
        if (header) {
            library = isSharedLibrary(line);
            continue;
        }
        if (!library && (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)) {
            total += std::strtol(line.c_str() + 14, nullptr, 10);
        }
    }
    return total;
}

long fieldKb(const std::string& text, std::string_view name) {
    std::size_t at = 0;
    for (;;) {
        at = text.find(name, at);
        if (at == std::string::npos) return -1;
        if (at == 0 || text[at - 1] == '\n') break;
        ++at;
    }
    return std::strtol(text.c_str() + at + name.size(), nullptr, 10);
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Launch {
    std::string path;
    std::vector<std::string> args;
    fs::path cwd;
    fs::path home;
};

class Child {
public:
    explicit Child(const Launch& launch) : started_(Steady::now()) {
        winsize ws{};
        ws.ws_row = kRows;
        ws.ws_col = kCols;
        pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ < 0) throw HarnessError(std::string("forkpty: ") + std::strerror(errno));
        if (pid_ == 0) {
            if (chdir(launch.cwd.c_str()) != 0) _exit(126);
            std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                            "PATH=/usr/local/bin:/usr/bin:/bin",
                                            "HOME=" + launch.home.string()};
            std::vector<char*> envp;
            for (std::string& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::vector<std::string> argStrings = {launch.path};
            argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
            std::vector<char*> argv;
            for (std::string& a : argStrings) argv.push_back(a.data());
            argv.push_back(nullptr);
            execve(launch.path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    Steady::time_point started() const { return started_; }
    Steady::time_point lastOutput() const { return lastOutput_; }
    std::size_t bytesRead() const { return bytes_; }
    const Vt& vt() const { return vt_; }

    // Waits up to timeoutMs for output and reads all that is there; false when none came.
    bool pump(int timeoutMs) {
        if (closed_) return false;
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) return true;
        if (ready <= 0) return false;
        bool got = false;
        for (;;) {
            const ssize_t n = read(fd_, buf_.data(), buf_.size());
            if (n > 0) {
                vt_.feed(std::string_view(buf_.data(), static_cast<std::size_t>(n)));
                bytes_ += static_cast<std::size_t>(n);
                lastOutput_ = Steady::now();
                got = true;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
            closed_ = true;  // EIO: the program has gone
            break;
        }
        return got;
    }

    // Reads until the screen passes the test; returns when it did. Throws after timeoutMs.
    Steady::time_point waitFor(const std::function<bool(const Vt&)>& test, const char* what,
                               int timeoutMs = 10000) {
        const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
        while (!test(vt_)) {
            if (closed_) throw HarnessError(std::string("the program ended while waiting for ") + what);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
            if (left.count() <= 0) {
                throw HarnessError(std::string("timed out waiting for ") + what + "; the screen:\n" + vt_.dump());
            }
            pump(static_cast<int>(std::min<long>(left.count(), 100)));
        }
        return lastOutput_;
    }
    bool waitForText(std::string_view text, int timeoutMs = 10000) {
        waitFor([&](const Vt& v) { return v.contains(text); }, std::string(text).c_str(), timeoutMs);
        return true;
    }

    // Reads until nothing has come for quietMs.
    void settle(int quietMs = 60) {
        while (pump(quietMs)) {
        }
    }

    void send(std::string_view keys) {
        while (!keys.empty()) {
            const ssize_t n = write(fd_, keys.data(), keys.size());
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    pump(1);  // let the program read (and us drain its output)
                    continue;
                }
                throw HarnessError(std::string("writing keys: ") + std::strerror(errno));
            }
            keys.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    Memory memory() const {
        Memory m;
        const std::string proc = "/proc/" + std::to_string(pid_);
        const std::string rollup = readWhole(proc + "/smaps_rollup");
        const long clean = fieldKb(rollup, "Private_Clean:");
        const long dirty = fieldKb(rollup, "Private_Dirty:");
        if (clean >= 0 && dirty >= 0) m.rollupKb = clean + dirty;
        m.pssKb = fieldKb(rollup, "Pss:");
        m.dirtyKb = dirty;
        m.privateKb = privateWithoutLibraries(readWhole(proc + "/smaps"));
        m.peakRssKb = fieldKb(readWhole(proc + "/status"), "VmHWM:");
        return m;
    }

    // CPU time the program has used so far (on the CPU, user and kernel), from schedstat: it
    // counts what the program itself did, whatever else the machine was doing meanwhile.
    double cpuMs() const {
        const std::string stat = readWhole("/proc/" + std::to_string(pid_) + "/schedstat");
        return std::strtod(stat.c_str(), nullptr) / 1e6;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            pump(0);
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(5000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        close(fd_);
        fd_ = -1;
    }

private:
    Steady::time_point started_;
    Steady::time_point lastOutput_ = Steady::now();
    pid_t pid_ = -1;
    int fd_ = -1;
    bool closed_ = false;
    std::size_t bytes_ = 0;
    std::array<char, 65536> buf_{};
    Vt vt_;
};

// ---------------------------------------------------------------------------------------------
// The contacts: the same people for both programs, each card different from the one before, with
// values of ordinary lengths. A card's last name ends in its four-digit number, so that every
// card can be told on the screen.
struct Contact {
    std::string last, first, company, address, city, state, zip, business, home, fax;
    std::string lastContact, flag, flagDate, opened, remarks, title, email;
};

Contact contactOf(int k) {
    static const char* kLast[] = {"Abernathy", "Delacroix", "Fenwick", "Gutierrez", "Ishikawa",
                                  "Okonkwo", "Lindqvist", "Moreau", "Novak", "Petrov",
                                  "Quintero", "Rasmussen", "Schultz", "Tanaka", "Underwood",
                                  "Valdez", "Whitaker", "Yilmaz", "Zimmerman", "Brennan"};
    static const char* kFirst[] = {"Clara", "Martin", "Olivia", "Ramon", "Naomi", "Chidi",
                                   "Astrid", "Louis", "Petra", "Ivan", "Lucia", "Henrik",
                                   "Greta", "Kenji", "Harriet", "Diego", "Samuel"};
    static const char* kCompany[] = {"Northwind Tool & Die", "Harbor Light Insurance", "",
                                     "Sunbelt Packaging Co.", "Bluegate Software Inc.",
                                     "Meridian Freight Lines", "Copperfield Dental Group",
                                     "Atlas Office Supply", "Riverside Printing & Bindery",
                                     "Keystone Mechanical", "Pinecrest Realty"};
    static const char* kStreet[] = {"Foundry Lane", "Harbor Road", "Elm Street", "Commerce Way",
                                    "Ridgeview Drive", "Mill Pond Road", "Cedar Court",
                                    "Lakeshore Boulevard", "Main Street", "Orchard Avenue",
                                    "Station Square", "Quarry Hill Road", "Birch Lane"};
    static const char* kCity[] = {"Millbrook", "Poughkeepsie", "Albany", "Kingston", "Hudson",
                                  "Rhinebeck", "Beacon", "Newburgh", "Catskill", "Saugerties",
                                  "Red Hook", "Hyde Park", "Fishkill", "Cold Spring", "Wappingers Falls",
                                  "Pawling", "Amenia", "Dover Plains", "Pine Plains"};
    static const char* kState[] = {"NY", "NJ", "CT", "MA", "PA", "VT", "NH", "RI", "DE", "MD"};
    static const char* kRemarks[] = {"Prefers calls before noon.", "Send the catalogue each spring.",
                                     "", "Met at the trade fair in Albany.", "Ask for the accounts office.",
                                     "Renewal due in the autumn.", "Speaks French and Spanish."};
    static const char* kTitle[] = {"Purchasing Manager", "Owner", "Office Manager", "Controller",
                                   "Sales Director", "", "Chief Engineer", "Buyer", "Vice President"};
    auto pad = [](int v, int width) {
        std::string s = std::to_string(v);
        return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
    };
    auto date = [&](int seed) { return pad(1 + seed % 12, 2) + pad(1 + seed % 28, 2) + pad(20 + seed % 7, 2); };
    Contact c;
    const auto u = static_cast<unsigned>(k);
    c.last = std::string(kLast[u % 20]) + pad(k, 4);
    c.first = kFirst[u % 17];
    c.company = kCompany[u % 11];
    c.address = std::to_string(100 + (k * 37) % 900) + " " + kStreet[u % 13];
    c.city = kCity[u % 19];
    c.state = kState[u % 10];
    c.zip = pad(10000 + (k * 7919) % 89999, 5) + "-0000";
    c.business = "914-555-" + pad((k * 31) % 10000, 4);
    c.home = "845-555-" + pad((k * 57) % 10000, 4);
    c.fax = k % 4 == 0 ? "" : "914-555-" + pad((k * 13) % 10000, 4);
    c.lastContact = date(k);
    c.flag = k % 3 == 0 ? "Y" : "N";
    c.flagDate = date(k * 5);
    c.opened = date(k * 11);
    c.remarks = kRemarks[u % 7];
    c.title = kTitle[u % 9];
    std::string mail = c.first + "." + c.last;
    std::transform(mail.begin(), mail.end(), mail.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    c.email = mail + "@example.com";
    return c;
}

std::string quotedLine(const std::vector<std::string>& values) {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) line += (i ? ",\"" : "\"") + values[i] + "\"";
    return line + "\r\n";
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw HarnessError("cannot write " + path.string());
}

// qcf's data directory: the index QCF.DAT and one card file QCF<n>.DAT per card.
void writeQcfData(const fs::path& dir, int n) {
    fs::create_directories(dir);
    std::string index;
    for (int k = 1; k <= n; ++k) {
        const Contact c = contactOf(k);
        index += quotedLine({std::to_string(k), c.last, c.first, c.company});
        writeFile(dir / ("QCF" + std::to_string(k) + ".DAT"),
                  quotedLine({c.last, c.first, c.company, c.address, c.city, c.state, c.zip, c.business,
                              c.home, c.fax, c.lastContact, c.flag, c.flagDate, c.opened, c.remarks,
                              c.title}));
    }
    writeFile(dir / "QCF.DAT", index);
}

// abook's data file, with the same people and the fields it has.
void writeAbookData(const fs::path& file, int n) {
    std::string s = "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n";
    for (int k = 1; k <= n; ++k) {
        const Contact c = contactOf(k);
        s += "[" + std::to_string(k - 1) + "]\n";
        s += "name=" + c.first + " " + c.last + "\n";
        s += "email=" + c.email + "\n";
        s += "address=" + c.address + "\n";
        s += "city=" + c.city + "\nstate=" + c.state + "\nzip=" + c.zip + "\n";
        s += "phone=" + c.home + "\nworkphone=" + c.business + "\n";
        if (!c.fax.empty()) s += "fax=" + c.fax + "\n";
        if (!c.remarks.empty()) s += "notes=" + c.remarks + "\n";
        s += "\n";
    }
    writeFile(file, s);
}

// ---------------------------------------------------------------------------------------------
// What the benchmark needs to know of each program: how to start it over n cards, how to open
// the first card, the key for the next one, and how to tell that card k is on the screen.
struct Program {
    std::string name;
    std::function<Launch(int n)> launch;
    std::function<void(Child&)> openFirstCard;
    std::string nextKey;
    // A text of the first screen: it has come once this shows.
    std::string firstScreenText;
    // Card k is shown in full: its last visible line is drawn.
    std::function<bool(const Vt&, int k)> cardShown;
};

// The frames qcf's own screens give for browsing n cards, from its scripted terminal: one per
// card, for the cross-check of the terminal model and for the floor computed from the grid.
struct NoLauncher : qcf::Launcher {
    int exec(const fs::path&) override { return ENOENT; }
};
struct NoPrinter : qcf::Printer {
    qcf::PrintResult print(std::string_view) override { return {}; }
};

// The terminal colour number of a PC palette colour, as qcf's terminal sets its colour pairs:
// blue and red, cyan and yellow trade places; bright colours are 8 on.
int ansiOfPc(int pc) {
    static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kBase[pc & 7] + (pc & 8);
}

std::vector<Grid> qcfBrowseFrames(const fs::path& dataDir, const fs::path& root, int n) {
    qcf::ScriptedTerminal term;
    term.key(qcf::Key::character('3')).type("1\r");
    // n - 1 steps to the last card, one more to the last-record message, then leave.
    for (int k = 1; k <= n; ++k) term.key(qcf::Key::character('N'));
    term.key(qcf::Key::character(' ')).key(qcf::Key::character('4'));
    qcf::Console con(term);
    qcf::FixedClock clock(qcf::DateTime{2026, 1, 1, 12, 0, 0});
    NoLauncher launcher;
    NoPrinter printer;
    qcf::runProgram(qcf::AppEnvironment{con, clock, dataDir, root, launcher, printer});
    // Frames: the title, the prompt, the prompt with "1", then cards 1..n.
    std::vector<Grid> out;
    const auto& frames = term.frames();
    if (frames.size() < static_cast<std::size_t>(3 + n)) throw HarnessError("qcf's scripted run gave too few frames");
    for (int k = 1; k <= n; ++k) {
        const qcf::Screen& s = frames[static_cast<std::size_t>(2 + k)];
        Grid g;
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) {
                const qcf::Cell& cell = s.at(r, c);
                Look& l = g[static_cast<std::size_t>((r - 1) * kCols + (c - 1))];
                l.ch = qcf::cp437ToUnicode(cell.ch);
                l.fg = ansiOfPc(cell.colour.fg & 15);
                l.bg = ansiOfPc(cell.colour.bg & 7);
            }
        }
        out.push_back(g);
    }
    return out;
}

// Rows 4..25 alike: the header rows above carry the time of day, which the scripted run fixes.
bool sameBelowHeader(const Grid& a, const Grid& b) {
    for (std::size_t i = 3 * kCols; i < a.size(); ++i) {
        if (!alike(a[i], b[i])) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
struct Sample {
    std::vector<double> startMs;
    std::vector<double> startCpuMs;
    std::vector<double> browseRate;  // cards per second
    std::vector<double> browseCpuUs;  // CPU microseconds per card
    std::vector<long> privStart, privBrowse, rollupBrowse, peak;
    std::vector<long> pssStart, pssBrowse, dirtyStart, dirtyBrowse;
    double bytesPerStep = 0;
    double floorPerStep = 0;
    double textPerStep = 0;
    double leastPerStep = 0;
    double gridFloorPerStep = -1;  // qcf only: the floor from its own screens' frames
    double lockstepMs = 0;         // one key, then wait for the card: the round trip
};

long medianLong(std::vector<long> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class Bench {
public:
    Bench(fs::path work, std::string qcfPath, std::string peerPath, bool quick)
        : work_(std::move(work)), quick_(quick) {
        qcf_.name = "qcf";
        qcf_.launch = [this, qcfPath](int n) {
            return Launch{qcfPath, {}, dataDir(n), work_ / "home"};
        };
        qcf_.openFirstCard = [](Child& ch) {
            ch.send("3");
            ch.waitForText("Start with which record number");
            ch.settle(30);
            ch.send("1\r");
            ch.waitFor([](const Vt& v) { return v.contains(contactOf(1).last) && v.contains("[M]enu?"); },
                       "qcf's first card");
        };
        qcf_.nextKey = "N";
        qcf_.firstScreenText = "Enter Option";
        // The browse menu is redrawn last, and the card's name row first; the name and the menu
        // being there once the output has stopped is the whole card.
        qcf_.cardShown = [](const Vt& v, int k) { return v.contains(contactOf(k).last); };

        if (!peerPath.empty()) {
            peer_.name = "abook";
            peer_.launch = [this, peerPath](int n) {
                // Once, in a full run, abook started with no entries (0/0) from the file it had
                // read before; a stopped abook may write its file back. Every start gets the
                // contacts afresh.
                writeAbookData(abookFile(n), n);
                return Launch{peerPath,
                              {"-C", (work_ / "abookrc").string(), "--datafile", abookFile(n).string()},
                              work_,
                              work_ / "home"};
            };
            peer_.openFirstCard = [](Child& ch) {
                ch.send("\r");
                ch.waitFor([](const Vt& v) { return v.findRow(contactOf(1).email, 4) >= 0; },
                           "abook's first entry");
            };
            peer_.nextKey = ">";
            peer_.firstScreenText = "q:quit";
            // The entry's e-mail address, below the header, is the last line its view draws.
            peer_.cardShown = [](const Vt& v, int k) { return v.findRow(contactOf(k).email, 4) >= 0; };
        }
    }

    bool hasPeer() const { return !peer_.name.empty(); }

    void prepare(const std::vector<int>& sizes) {
        fs::create_directories(work_ / "home");
        writeFile(work_ / "abookrc", "");
        for (int n : sizes) {
            writeQcfData(dataDir(n), n);
            writeAbookData(abookFile(n), n);
        }
    }

    // Checks that a program starts at all, and gives the first complete screen to wait for.
    Grid referenceScreen(const Program& p, int n) {
        Child ch(p.launch(n));
        ch.waitForText(p.firstScreenText);
        ch.settle(200);
        return ch.vt().grid();
    }

    void startOnce(const Program& p, int n, const Grid& reference, Sample& s) {
        Child ch(p.launch(n));
        const auto shown = ch.waitFor(
            [&](const Vt& v) {
                const Grid g = v.grid();
                for (std::size_t i = 0; i < g.size(); ++i) {
                    if (!alike(g[i], reference[i])) return false;
                }
                return true;
            },
            (p.name + "'s first complete screen").c_str());
        s.startCpuMs.push_back(ch.cpuMs());
        s.startMs.push_back(msBetween(ch.started(), shown));
        const Memory m = ch.memory();
        s.pssStart.push_back(m.pssKb);
        s.dirtyStart.push_back(m.dirtyKb);
    }

    // Start-up, then all n cards stepped with every key sent at once.
    void browseOnce(const Program& p, int n, Sample& s) {
        Child ch(p.launch(n));
        // Keys typed before a program has set up its terminal may be thrown away.
        ch.waitForText(p.firstScreenText);
        ch.settle(30);
        p.openFirstCard(ch);
        ch.settle();
        const Memory atStart = ch.memory();
        const std::string keys = repeated(p.nextKey, n - 1);
        const double cpu0 = ch.cpuMs();
        const auto t0 = Steady::now();
        ch.send(keys);
        ch.waitFor([&](const Vt& v) { return p.cardShown(v, n); }, (p.name + "'s last card").c_str(), 60000);
        ch.settle(100);
        const double ms = msBetween(t0, ch.lastOutput());
        const Memory after = ch.memory();
        if (n > 1) {
            s.browseRate.push_back((n - 1) / (ms / 1000.0));
            s.browseCpuUs.push_back((ch.cpuMs() - cpu0) * 1000.0 / (n - 1));
        }
        s.privStart.push_back(atStart.privateKb);
        s.pssBrowse.push_back(after.pssKb);
        s.dirtyBrowse.push_back(after.dirtyKb);
        s.privBrowse.push_back(after.privateKb);
        s.rollupBrowse.push_back(after.rollupKb);
        s.peak.push_back(after.peakRssKb);
    }

    // Each key waits for its card: the bytes one step writes, against the floor.
    void trafficRun(const Program& p, int n, Sample& s, const std::vector<Grid>* expected) {
        Child ch(p.launch(n));
        // Keys typed before a program has set up its terminal may be thrown away.
        ch.waitForText(p.firstScreenText);
        ch.settle(30);
        p.openFirstCard(ch);
        ch.settle();
        Grid before = ch.vt().grid();
        PenState pen;  // unknown after the first card: the floor may only be lower for it
        Traffic traffic;
        Traffic gridTraffic;
        PenState gridPen;
        const std::size_t bytes0 = ch.bytesRead();
        const auto t0 = Steady::now();
        for (int k = 2; k <= n; ++k) {
            ch.send(p.nextKey);
            if (expected != nullptr) {
                const Grid& want = (*expected)[static_cast<std::size_t>(k - 1)];
                ch.waitFor([&](const Vt& v) { return sameBelowHeader(v.grid(), want); },
                           (p.name + "'s card as its own screens draw it").c_str());
                addFloorBytes((*expected)[static_cast<std::size_t>(k - 2)], want, gridPen, gridTraffic);
            } else {
                ch.waitFor([&](const Vt& v) { return p.cardShown(v, k); }, (p.name + "'s next card").c_str());
            }
            const Grid now = ch.vt().grid();
            addFloorBytes(before, now, pen, traffic);
            before = now;
        }
        const double ms = msBetween(t0, Steady::now());
        ch.settle(100);
        // What came after the last card (the cursor put back) belongs to the last step.
        const Grid last = ch.vt().grid();
        addFloorBytes(before, last, pen, traffic);
        const double steps = std::max(1, n - 1);
        s.bytesPerStep = static_cast<double>(ch.bytesRead() - bytes0) / steps;
        s.floorPerStep = static_cast<double>(traffic.floor) / steps;
        s.textPerStep = static_cast<double>(traffic.text) / steps;
        s.leastPerStep = static_cast<double>(traffic.least) / steps;
        if (expected != nullptr) s.gridFloorPerStep = static_cast<double>(gridTraffic.floor) / steps;
        s.lockstepMs = ms / steps;
    }

    int run(const std::vector<int>& sizes, int startRuns, int browseRuns) {
        prepare(sizes);
        std::vector<const Program*> programs = {&qcf_};
        if (hasPeer()) programs.push_back(&peer_);

        std::printf("qcf against %s, 80x25 pseudo-terminal, TERM=xterm-256color, C.UTF-8\n",
                    hasPeer() ? "abook" : "no peer (abook skipped)");
        std::fflush(stdout);
        for (int n : sizes) {
            Sample qs, ps;
            Sample* samples[2] = {&qs, &ps};
            Grid refs[2];
            for (std::size_t i = 0; i < programs.size(); ++i) refs[i] = referenceScreen(*programs[i], n);
            // Interleaved: whatever else the machine does falls on both programs alike.
            for (int r = 0; r < startRuns; ++r) {
                for (std::size_t i = 0; i < programs.size(); ++i) {
                    startOnce(*programs[i], n, refs[i], *samples[i]);
                }
            }
            if (n > 0) {
                for (int r = 0; r < browseRuns; ++r) {
                    for (std::size_t i = 0; i < programs.size(); ++i) browseOnce(*programs[i], n, *samples[i]);
                }
                const std::vector<Grid> frames = qcfBrowseFrames(dataDir(n), work_ / "home", n);
                for (std::size_t i = 0; i < programs.size(); ++i) {
                    trafficRun(*programs[i], n, *samples[i], i == 0 ? &frames : nullptr);
                }
            }
            for (std::size_t i = 0; i < programs.size(); ++i) rows_.push_back({n, programs[i]->name, *samples[i]});
            std::fprintf(stderr, "  measured %d cards\n", n);
        }
        printTable();
        return quick_ ? 0 : checkTargets(sizes);
    }

private:
    struct Row {
        int cards;
        std::string program;
        Sample s;
    };

    static std::string repeated(const std::string& s, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += s;
        return out;
    }
    fs::path dataDir(int n) const { return work_ / ("qcf-" + std::to_string(n)); }
    fs::path abookFile(int n) const { return work_ / ("abook-" + std::to_string(n) + ".dat"); }

    void printTable() const {
        std::printf("\nStart-up and memory (KiB; PSS and private dirty from smaps_rollup)\n");
        std::printf("%5s %-6s %7s %6s %7s %7s %6s %6s %6s %6s %7s\n", "cards", "prog", "start", "start", "private",
                    "private", "PSS", "PSS", "dirty", "dirty", "peak");
        std::printf("%5s %-6s %7s %6s %7s %7s %6s %6s %6s %6s %7s\n", "", "", "ms", "cpu ms", "started", "browsed",
                    "start", "browse", "start", "browse", "RSS");
        auto kb = [](const std::vector<long>& v) {
            char buf[16];
            if (v.empty() || medianLong(v) < 0) return std::string("-");
            std::snprintf(buf, sizeof buf, "%ld", medianLong(v));
            return std::string(buf);
        };
        for (const Row& r : rows_) {
            const Sample& s = r.s;
            std::printf("%5d %-6s %7.2f %6.2f %7s %7s %6s %6s %6s %6s %7s\n", r.cards, r.program.c_str(),
                        median(s.startMs), median(s.startCpuMs), kb(s.privStart).c_str(), kb(s.privBrowse).c_str(),
                        kb(s.pssStart).c_str(), kb(s.pssBrowse).c_str(), kb(s.dirtyStart).c_str(),
                        kb(s.dirtyBrowse).c_str(), kb(s.peak).c_str());
        }
        std::printf("\nBrowsing and terminal traffic (a step: one next-card key)\n");
        std::printf("%5s %-6s %8s %6s %8s %6s %6s %6s %6s %6s %7s %7s %6s\n", "cards", "prog", "browse", "browse",
                    "lockstep", "bytes", "text", "least", "floor", "bytes/", "9600 Bd", "2400 Bd", "grid");
        std::printf("%5s %-6s %8s %6s %8s %6s %6s %6s %6s %6s %7s %7s %6s\n", "", "", "cards/s", "cpu us", "ms/step",
                    "/step", "/step", "/step", "/step", "floor", "ms/step", "ms/step", "floor");
        for (const Row& r : rows_) {
            if (r.cards < 2) continue;
            const Sample& s = r.s;
            std::printf("%5d %-6s %8.0f %6.1f %8.3f %6.1f %6.1f %6.1f %6.1f %6.2f %7.1f %7.1f ", r.cards,
                        r.program.c_str(), median(s.browseRate), median(s.browseCpuUs), s.lockstepMs, s.bytesPerStep,
                        s.textPerStep, s.leastPerStep, s.floorPerStep, s.floorPerStep > 0 ? s.bytesPerStep / s.floorPerStep : 0.0,
                        lineMs(s.bytesPerStep, 9600), lineMs(s.bytesPerStep, 2400));
            if (s.gridFloorPerStep >= 0) {
                std::printf("%6.1f\n", s.gridFloorPerStep);
            } else {
                std::printf("%6s\n", "-");
            }
        }
        std::printf(
            "\nstart ms: median, exec until the terminal model equals the settled first screen; cpu ms:\n"
            "  the CPU time the program had used by then (schedstat), median\n"
            "private: Private_Clean + Private_Dirty of every mapping but shared libraries' (smaps),\n"
            "  after the first card and after the last; PSS and dirty (Private_Dirty): smaps_rollup, at\n"
            "  the first complete screen and after browsing; peak RSS: VmHWM after browsing (all medians)\n"
            "browse cards/s: median; every next-card key sent at once, until the last card is drawn;\n"
            "  cpu us: the program's CPU time per card meanwhile, median\n"
            "lockstep: one key, then wait for the card; bytes/step: what the program wrote per step;\n"
            "  text/step: the UTF-8 bytes of the cells that changed, all a renderer must send but its\n"
            "  moves and colours, unless it erases or repeats them\n"
            "least/step: what no renderer can go below: the changed glyphs' bytes (a stretch of one\n"
            "  glyph no more than a repeat, of blanks no more than an erase) and a byte per break\n"
            "floor/step: an ordinary diffing renderer: runs of changed cells less than %d cells apart\n"
            "  joined, per run one cursor address, each cell's UTF-8 bytes, an SGR where the colours\n"
            "  change (from the terminal model; grid floor: the same from qcf's own frames)\n"
            "9600 Bd, 2400 Bd: the time a step's bytes take on a line of that speed (10 bits a byte)\n",
            kBridge + 1);
    }

    static double lineMs(double bytes, int baud) { return bytes * 10.0 * 1000.0 / baud; }

    const Row* find(int cards, const std::string& program) const {
        for (const Row& r : rows_) {
            if (r.cards == cards && r.program == program) return &r;
        }
        return nullptr;
    }

    int checkTargets(const std::vector<int>& sizes) const {
        bool all = true;
        auto verdict = [&](const std::string& what, bool met, const std::string& detail) {
            std::printf("  %-46s %-6s %s\n", what.c_str(), met ? "met" : "MISSED", detail.c_str());
            all = all && met;
        };
        auto fmt = [](const char* f, double a, double b) {
            char buf[128];
            std::snprintf(buf, sizeof buf, f, a, b);
            return std::string(buf);
        };
        auto kbPair = [&](const std::vector<long>& a, const std::vector<long>& b) {
            return fmt("qcf %.0f KiB, abook %.0f KiB", static_cast<double>(medianLong(a)),
                       static_cast<double>(medianLong(b)));
        };
        std::printf("\nTargets:\n");
        for (int n : sizes) {
            const Row* q = find(n, "qcf");
            const Row* p = find(n, "abook");
            if (q == nullptr) return 1;
            const Sample& qs = q->s;
            const std::string at = " (" + std::to_string(n) + " cards)";
            if (n > 1) {
                verdict("bytes/step no more than 0.9 x floor" + at, qs.bytesPerStep <= 0.9 * qs.floorPerStep,
                        fmt("%.1f bytes, floor %.1f", qs.bytesPerStep, qs.floorPerStep));
            }
            if (p == nullptr) continue;
            const Sample& ps = p->s;
            verdict("start-up no slower than abook" + at, median(qs.startMs) <= median(ps.startMs),
                    fmt("qcf %.2f ms, abook %.2f ms", median(qs.startMs), median(ps.startMs)));
            verdict("PSS no more than abook's, started" + at, medianLong(qs.pssStart) <= medianLong(ps.pssStart),
                    kbPair(qs.pssStart, ps.pssStart));
            verdict("private dirty no more than abook's, started" + at,
                    medianLong(qs.dirtyStart) <= medianLong(ps.dirtyStart), kbPair(qs.dirtyStart, ps.dirtyStart));
            if (n < 2) continue;
            verdict("PSS no more than abook's, browsed" + at, medianLong(qs.pssBrowse) <= medianLong(ps.pssBrowse),
                    kbPair(qs.pssBrowse, ps.pssBrowse));
            verdict("private dirty no more than abook's, browsed" + at,
                    medianLong(qs.dirtyBrowse) <= medianLong(ps.dirtyBrowse), kbPair(qs.dirtyBrowse, ps.dirtyBrowse));
            // Where even the least any renderer could send for qcf's screens is above abook's bytes,
            // the target is out of reach without drawing less than the card shows; said so.
            verdict("bytes/step no more than abook's" + at, qs.bytesPerStep <= ps.bytesPerStep,
                    fmt("qcf %.1f, abook %.1f", qs.bytesPerStep, ps.bytesPerStep) +
                        (qs.leastPerStep > ps.bytesPerStep
                             ? fmt("; out of reach: qcf's changes need at least %.1f (least/step)", qs.leastPerStep, 0)
                             : std::string()));
            verdict("browsing at least 1.5 x abook's cards/s" + at, median(qs.browseRate) >= 1.5 * median(ps.browseRate),
                    fmt("qcf %.0f cards/s, abook %.0f cards/s", median(qs.browseRate), median(ps.browseRate)));
        }
        if (!hasPeer()) std::printf("  (abook skipped: the comparisons were not made)\n");
        return all ? 0 : 3;
    }

    fs::path work_;
    bool quick_;
    Program qcf_;
    Program peer_;
    std::vector<Row> rows_;
};

// A program just built sits in the page cache unwritten, and its mapped pages count as private
// dirty memory of every process running it until the kernel writes them out: written out first,
// they count as what they are, clean file pages.
void writeOut(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    for (const char* d : {"/usr/bin", "/usr/local/bin"}) {
        const fs::path candidate = fs::path(d) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    bool cardsGiven = false;
    std::vector<int> sizes = {0, 10, 100, 750};
    int startRuns = 41;
    int browseRuns = 9;
#ifdef QCF_BINARY
    std::string qcfPath = QCF_BINARY;
#else
    std::string qcfPath = (fs::path(argv[0]).parent_path() / ".." / "qcf").string();
#endif
    std::string peerPath = findOnPath("abook");
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            quick = true;
        } else if (a == "--qcf" && i + 1 < argc) {
            qcfPath = argv[++i];
        } else if (a == "--peer" && i + 1 < argc) {
            peerPath = argv[++i];
        } else if (a == "--cards" && i + 1 < argc) {
            if (!cardsGiven) sizes.clear();
            cardsGiven = true;
            sizes.push_back(std::atoi(argv[++i]));
        } else if (a == "--runs" && i + 2 < argc) {
            startRuns = std::max(1, std::atoi(argv[++i]));
            browseRuns = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--qcf PATH] [--peer PATH] [--cards N]... [--runs START BROWSE]\n", argv[0]);
            return 1;
        }
    }
    if (access(qcfPath.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "peer_bench: qcf not found at %s (build the qcf target, or pass --qcf)\n",
                     qcfPath.c_str());
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    writeOut(qcfPath);
    if (!peerPath.empty()) writeOut(peerPath);

    std::string tmpl = (fs::temp_directory_path() / "qcf-peer-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = tmpl;
    int status = 1;
    try {
        if (!peerPath.empty()) {
            // A peer that cannot show its first screen here is skipped, not a failure of qcf's.
            try {
                Bench probe(work / "probe", qcfPath, peerPath, true);
                probe.prepare({1});
                Child ch(Launch{peerPath, {"-C", (work / "probe" / "abookrc").string(), "--datafile",
                                          (work / "probe" / "abook-1.dat").string()},
                                work, work / "probe" / "home"});
                ch.waitForText("abook", 5000);
            } catch (const std::exception& e) {
                std::printf("abook did not start here (%s): peer skipped\n", e.what());
                peerPath.clear();
            }
        } else {
            std::printf("abook is not installed: peer skipped\n");
        }
        Bench bench(work, qcfPath, peerPath, quick);
        status = quick ? bench.run({0, 10}, 3, 1) : bench.run(sizes, startRuns, browseRuns);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peer_bench: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return status;
}
