#include "console/frame_encoder.h"

#include <algorithm>
#include <utility>

#include "charset/cp437.h"

namespace qcf {

namespace {

constexpr int kRows = Screen::kRows;
constexpr int kCols = Screen::kCols;
// A run of unchanged cells longer than this is never written over: any move is shorter.
constexpr int kLongestBridge = 8;

std::size_t digits(int n) {
    std::size_t d = 1;
    for (n = n < 0 ? -n : n; n >= 10; n /= 10) ++d;
    return d;
}

// The terminal colour number of a PC palette colour: blue and red, cyan and yellow trade
// places; bright colours are 8 on.
int terminalColour(int pc) {
    static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kBase[pc & 7] + (pc & 8);
}

bool isBlank(unsigned char ch) { return ch == ' ' || ch == 0; }

std::size_t appendGlyph(std::string* out, unsigned char ch) {
    const char32_t c = cp437ToUnicode(isBlank(ch) ? static_cast<unsigned char>(' ') : ch);
    char buf[4];
    std::size_t n = 0;
    if (c < 0x80) {
        buf[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
        buf[n++] = static_cast<char>(0xC0 | (c >> 6));
        buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        buf[n++] = static_cast<char>(0xE0 | (c >> 12));
        buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    if (out != nullptr) out->append(buf, n);
    return n;
}

// Whether a sequence is CSI, parameters, m: then several of them go as one.
bool plainSgr(const std::string& s) {
    if (s.size() < 3 || s[0] != '\033' || s[1] != '[' || s.back() != 'm') return false;
    return std::all_of(s.begin() + 2, s.end() - 1, [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

}  // namespace

std::size_t ParamSequence::length(int a, int b) const {
    std::size_t n = prefix.size() + digits(a + offset) + suffix.size();
    if (twoNumbers) n += middle.size() + digits(b + offset2);
    return n;
}

void ParamSequence::append(std::string& out, int a, int b) const {
    out += prefix;
    out += std::to_string(a + offset);
    if (twoNumbers) {
        out += middle;
        out += std::to_string(b + offset2);
    }
    out += suffix;
}

bool TerminalCaps::usable() const {
    if (!cursorAddress.present() || !cursorAddress.twoNumbers || attributesOff.empty()) return false;
    const int colours = sixteenColours ? 16 : 8;
    for (int i = 0; i < colours; ++i) {
        if (foreground[static_cast<std::size_t>(i)].empty()) return false;
    }
    for (const std::string& b : background) {
        if (b.empty()) return false;
    }
    return sixteenColours || !bold.empty();
}

FrameEncoder::FrameEncoder(TerminalCaps caps) : caps_(std::move(caps)) {
    caps_.combinableColours = plainSgr(caps_.bold) || caps_.bold.empty();
    for (std::size_t i = 0; i < caps_.foreground.size(); ++i) {
        if (!caps_.foreground[i].empty() && !plainSgr(caps_.foreground[i])) caps_.combinableColours = false;
    }
    for (const std::string& b : caps_.background) {
        if (!plainSgr(b)) caps_.combinableColours = false;
    }
}

void FrameEncoder::forget() {
    pen_ = Pen{};
    penSet_ = false;
    row_ = col_ = -1;
}

// A blank's foreground cannot be seen, but terminals report it (tmux does), and the tests
// that read them back would see a stale one: it counts like any other. With eight colours a
// bright foreground is bold: the colour number tells it either way.
bool FrameEncoder::sameLook(const Cell& a, const Cell& b) {
    const unsigned char ca = isBlank(a.ch) ? ' ' : a.ch;
    const unsigned char cb = isBlank(b.ch) ? ' ' : b.ch;
    return ca == cb && (a.colour.bg & 7) == (b.colour.bg & 7) && (a.colour.fg & 15) == (b.colour.fg & 15);
}

FrameEncoder::Want FrameEncoder::wantOf(const Cell& cell) const {
    const int fg = terminalColour(cell.colour.fg & 15);
    const int bg = terminalColour(cell.colour.bg & 7);
    if (caps_.sixteenColours) return Want{fg, bg, -1};
    return Want{fg & 7, bg, fg >= 8 ? 1 : 0};
}

// Sets the colours a cell wants, changing only what differs, in one sequence where the
// terminal allows; the pen follows, and out (when given) gets the bytes.
void FrameEncoder::setColours(Pen& pen, const Want& want, std::string* out) const {
    if (want.bold == 0 && pen.bold != 0) {
        // Bold goes off only with everything else.
        if (out != nullptr) *out += caps_.attributesOff;
        pen = Pen{-1, -1, 0};
    }
    const std::string* parts[3];
    int n = 0;
    if (want.bold == 1 && pen.bold != 1) parts[n++] = &caps_.bold;
    if (want.fg >= 0 && pen.fg != want.fg) parts[n++] = &caps_.foreground[static_cast<std::size_t>(want.fg)];
    if (pen.bg != want.bg) parts[n++] = &caps_.background[static_cast<std::size_t>(want.bg)];
    if (want.bold == 1) pen.bold = 1;
    if (want.fg >= 0) pen.fg = want.fg;
    pen.bg = want.bg;
    if (out == nullptr || n == 0) return;
    if (n == 1 || !caps_.combinableColours) {
        for (int i = 0; i < n; ++i) *out += *parts[i];
        return;
    }
    *out += "\033[";
    for (int i = 0; i < n; ++i) {
        if (i > 0) *out += ';';
        out->append(*parts[i], 2, parts[i]->size() - 3);
    }
    *out += 'm';
}

std::size_t FrameEncoder::colourCost(const Pen& pen, const Want& want) const {
    Pen p = pen;
    std::string s;
    setColours(p, want, &s);
    return s.size();
}

namespace {

// The candidate ways from one place to another, each built whole; the shortest wins.
struct MovePlanner {
    const TerminalCaps& caps;

    // Appends the shortest way from column `from` to `to` on one row; false when there is none.
    bool horizontal(int from, int to, std::string& out) const {
        if (to == from) return true;
        std::string best;
        bool found = false;
        auto consider = [&](std::string s) {
            if (!found || s.size() < best.size()) best = std::move(s), found = true;
        };
        auto counted = [&](const ParamSequence& p, const std::string& single, int n) {
            if (n == 1 && !single.empty()) consider(single);
            if (p.present()) {
                std::string s;
                p.append(s, n);
                consider(std::move(s));
            }
        };
        if (to > from) counted(caps.forward, caps.forward1, to - from);
        if (to < from) counted(caps.back, caps.back1, from - to);
        if (caps.column.present()) {
            std::string s;
            caps.column.append(s, to);
            consider(std::move(s));
        }
        if (to < from && !caps.carriageReturn.empty()) {
            std::string s = caps.carriageReturn;
            if (horizontal(0, to, s)) consider(std::move(s));
        }
        if (found) out += best;
        return found;
    }

    // Appends the shortest way k rows down or up (negative), keeping the column.
    bool vertical(int k, std::string& out) const {
        const ParamSequence& counted = k > 0 ? caps.down : caps.up;
        std::string single = caps.up1;
        if (k > 0) single = caps.lineDownKeepsColumn ? caps.lineDown : std::string();
        const int n = k > 0 ? k : -k;
        std::string best;
        if (!single.empty() && n <= 4) {
            for (int i = 0; i < n; ++i) best += single;
        }
        if (counted.present()) {
            std::string s;
            counted.append(s, n);
            if (best.empty() || s.size() < best.size()) best = std::move(s);
        }
        out += best;
        return !best.empty();
    }

    std::string plan(int fromRow, int fromCol, int row, int col) const {
        std::string best;
        caps.cursorAddress.append(best, row, col);
        if (fromRow < 0 || fromCol < 0) return best;
        auto consider = [&](std::string s, bool possible) {
            if (possible && s.size() < best.size()) best = std::move(s);
        };
        if (row == fromRow) {
            if (col == fromCol) return {};
            std::string s;
            const bool possible = horizontal(fromCol, col, s);
            consider(std::move(s), possible);
            return best;
        }
        if (row > fromRow && !caps.carriageReturn.empty() && !caps.lineDown.empty() && row - fromRow <= 4) {
            std::string s = caps.carriageReturn;
            for (int i = 0; i < row - fromRow; ++i) s += caps.lineDown;
            const bool possible = horizontal(0, col, s);
            consider(std::move(s), possible);
        }
        std::string s;
        const bool possible = vertical(row - fromRow, s) && horizontal(fromCol, col, s);
        consider(std::move(s), possible);
        return best;
    }
};

}  // namespace

std::size_t FrameEncoder::moveCost(int row, int col) const {
    return MovePlanner{caps_}.plan(row_, col_, row, col).size();
}

void FrameEncoder::moveTo(int row, int col, std::string& out) {
    out += MovePlanner{caps_}.plan(row_, col_, row, col);
    row_ = row;
    col_ = col;
}

bool FrameEncoder::changed(const Screen& shown, const Screen& next, int row, int col) const {
    return !sameLook(shown.at(row + 1, col + 1), next.at(row + 1, col + 1));
}

void FrameEncoder::encode(const Screen& shown, const Screen& next, bool placeCursor, std::string& out) {
    auto cellAt = [&](int r, int c) -> const Cell& { return next.at(r + 1, c + 1); };
    // Past the last glyph of a row the terminal's cursor waits to wrap: where it is then
    // differs between terminals, so the next move is an address.
    auto advance = [&](int r, int c) {
        if (c >= kCols) {
            row_ = col_ = -1;
        } else {
            row_ = r;
            col_ = c;
        }
    };
    auto writeCell = [&](int r, int c) {
        const Cell& cell = cellAt(r, c);
        setColours(pen_, wantOf(cell), &out);
        penSet_ = true;
        appendGlyph(&out, cell.ch);
        advance(r, c + 1);
    };

    for (int r = 0; r < kRows; ++r) {
        // The bottom-right cell is left to the caller.
        const int lastCol = r == kRows - 1 ? kCols - 2 : kCols - 1;
        int lastChanged = -1;
        for (int c = lastCol; c >= 0; --c) {
            if (changed(shown, next, r, c)) {
                lastChanged = c;
                break;
            }
        }
        int c = 0;
        while (c <= lastChanged) {
            if (!changed(shown, next, r, c)) {
                ++c;
                continue;
            }
            const Want want = wantOf(cellAt(r, c));
            // Get there: over the cells between, when writing them again is shorter than a move.
            if (row_ == r && col_ >= 0 && col_ < c && c - col_ <= kLongestBridge) {
                Pen p = pen_;
                std::size_t bridge = 0;
                for (int g = col_; g < c; ++g) {
                    const Want w = wantOf(cellAt(r, g));
                    bridge += colourCost(p, w) + appendGlyph(nullptr, cellAt(r, g).ch);
                    setColours(p, w, nullptr);
                }
                bridge += colourCost(p, want);
                if (bridge <= moveCost(r, c) + colourCost(pen_, want)) {
                    for (int g = col_; g < c; ++g) writeCell(r, g);
                } else {
                    moveTo(r, c, out);
                }
            } else {
                moveTo(r, c, out);
            }

            const Cell& cell = cellAt(r, c);
            // The run of cells that look like this one, and the last of them that changed.
            int end = c + 1;
            while (end <= lastCol && sameLook(cellAt(r, end), cell)) ++end;
            int needed = c;
            for (int k = end - 1; k > c; --k) {
                if (changed(shown, next, r, k)) {
                    needed = k;
                    break;
                }
            }
            const int n = needed - c + 1;
            // Where the run leaves the cursor decides the move to the next change on the row:
            // each way of writing it is costed with that move.
            int after = -1;
            for (int k = needed + 1; k <= lastChanged; ++k) {
                if (changed(shown, next, r, k)) {
                    after = k;
                    break;
                }
            }
            const MovePlanner planner{caps_};
            auto then = [&](int from) { return after < 0 ? 0 : planner.plan(r, from, r, after).size(); };
            constexpr std::size_t kNever = static_cast<std::size_t>(-1);
            const bool blank = isBlank(cell.ch);
            const bool erases = blank && caps_.backColourErase;
            const std::size_t glyphBytes = appendGlyph(nullptr, cell.ch);
            const std::size_t plain = glyphBytes * static_cast<std::size_t>(n) + then(c + n);
            // Only a glyph of one byte is repeated: tmux, taking TERM=xterm-256color's rep,
            // repeats nothing after a UTF-8 character.
            const std::size_t repeat = caps_.repeatTail.present() && n > 1 && glyphBytes == 1
                                           ? 1 + caps_.repeatTail.length(n) + then(c + n)
                                           : kNever;
            // Erased cells leave the cursor where it was.
            const std::size_t eraseChars =
                erases && caps_.eraseChars.present() && n > 1 ? caps_.eraseChars.length(n) + then(c) : kNever;
            const std::size_t eraseLine =
                erases && !caps_.eraseLine.empty() && end == kCols && after < 0 ? caps_.eraseLine.size() : kNever;
            const std::size_t best = std::min({plain, repeat, eraseChars, eraseLine});
            if (best == plain) {
                for (int k = 0; k < n; ++k) writeCell(r, c + k);
                c += n;
                continue;
            }
            setColours(pen_, want, &out);
            penSet_ = true;
            if (best == repeat) {
                appendGlyph(&out, cell.ch);
                caps_.repeatTail.append(out, n);
                advance(r, c + n);
            } else if (best == eraseChars) {
                caps_.eraseChars.append(out, n);
            } else {
                out += caps_.eraseLine;
                break;
            }
            c = needed + 1;
            continue;
        }
    }
    if (!placeCursor) return;
    const int row = std::clamp(next.cursorRow, 1, kRows) - 1;
    const int col = std::clamp(next.cursorCol, 1, kCols) - 1;
    moveTo(row, col, out);
}

}  // namespace qcf
