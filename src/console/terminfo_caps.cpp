/*
 * Reads the current terminal's terminfo entry through curses and turns each parameterised
 * capability into a fixed prefix, optional middle and suffix around decimal numbers, so that moves
 * can be built without tiparm. A template is found by expanding the capability at two sample
 * values and splitting off what the expansions share. The result is then checked against further
 * expansions, and any capability that fails is left absent.
 */
#include "console/terminfo_caps.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

#include <cstring>
#include <string>

namespace qcf {

namespace {

// tigetstr gives NULL for an absent or cancelled capability and (char*)-1 for a name that is not a
// string capability; both become nullptr.
const char* capability(const char* name) {
    const char* cap = tigetstr(name);
    if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return nullptr;
    return cap;
}

std::string text(const char* name) {
    const char* cap = capability(name);
    return cap != nullptr ? cap : "";
}

std::string expand(const char* cap, long a, long b = 0) {
    const char* s = tiparm(cap, a, b);
    return s != nullptr ? s : "";
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Splits two expansions into what they share at the front and at the back, leaving the
// numbers between; digits are never taken into the shared parts.
void shared(const std::string& a, const std::string& b, std::size_t& front, std::size_t& back) {
    // For example, "\E[3C" and "\E[47C" share "\E[" at the front (front 2) and "C" at the back
    // (back 1), leaving "3" and "47".
    front = 0;
    while (front < a.size() && front < b.size() && a[front] == b[front]) ++front;
    while (front > 0 && digit(a[front - 1])) --front;
    back = 0;
    while (back < a.size() - front && back < b.size() - front && a[a.size() - 1 - back] == b[b.size() - 1 - back]) {
        ++back;
    }
    while (back > 0 && digit(a[a.size() - back])) --back;
}

bool number(const std::string& s, int& value) {
    if (s.empty() || s.size() > 4) return false;
    value = 0;
    for (char c : s) {
        if (!digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// A one-number sequence from what terminfo makes of two numbers, checked at others. skip: a
// leading byte of each expansion that is no part of the template (rep's glyph).
ParamSequence oneNumber(const char* cap, long fixedFirst = -1) {
    ParamSequence p;
    if (cap == nullptr) return p;
    auto at = [&](int n) {
        std::string s = fixedFirst >= 0 ? expand(cap, fixedFirst, n) : expand(cap, n);
        // For rep the glyph, passed as the byte 'A', must come first in the expansion and is cut
        // off, so the template is only what follows it.
        if (fixedFirst >= 0) {
            if (s.empty() || s[0] != static_cast<char>(fixedFirst)) return std::string();
            s.erase(0, 1);
        }
        return s;
    };
    // va - 3 == vb - 47 holds only when both numbers carry the same offset; a capability that adds
    // 1 yields "4" and "48", giving offset 1.
    const std::string a = at(3);
    const std::string b = at(47);
    if (a.empty() || b.empty()) return p;
    std::size_t front = 0;
    std::size_t back = 0;
    shared(a, b, front, back);
    int va = 0;
    int vb = 0;
    if (front == 0 || !number(a.substr(front, a.size() - front - back), va) ||
        !number(b.substr(front, b.size() - front - back), vb) || va - 3 != vb - 47) {
        return p;
    }
    ParamSequence candidate;
    candidate.prefix = a.substr(0, front);
    candidate.suffix = a.substr(a.size() - back);
    candidate.offset = va - 3;
    // A template that fits 3 and 47 can still differ elsewhere, for instance with zero-padded
    // numbers, so every check value must rebuild exactly.
    for (int n : {1, 2, 9, 10, 80}) {
        std::string s;
        candidate.append(s, n);
        if (s != at(n)) return p;
    }
    return candidate;
}

// The cursor address: row and column, in that order, with one separator.
ParamSequence twoNumbers(const char* cap) {
    ParamSequence p;
    if (cap == nullptr) return p;
    // A cup of "\E[%i%p1%d;%p2%dH" gives "\E[4;48H" and "\E[18;62H": front 2, back 1, mid "4;48",
    // so the middle is ";", row 4, column 48, and both offsets are 1.
    const std::string a = expand(cap, 3, 47);
    const std::string b = expand(cap, 17, 61);
    if (a.empty() || b.empty()) return p;
    std::size_t front = 0;
    std::size_t back = 0;
    shared(a, b, front, back);
    if (front == 0) return p;
    const std::string mid = a.substr(front, a.size() - front - back);
    std::size_t i = 0;
    while (i < mid.size() && digit(mid[i])) ++i;
    std::size_t j = mid.size();
    while (j > i && digit(mid[j - 1])) --j;
    int row = 0;
    int col = 0;
    if (i == 0 || j == mid.size() || j == i || !number(mid.substr(0, i), row) || !number(mid.substr(j), col)) {
        return p;
    }
    ParamSequence candidate;
    candidate.prefix = a.substr(0, front);
    candidate.middle = mid.substr(i, j - i);
    candidate.suffix = a.substr(a.size() - back);
    candidate.offset = row - 3;
    candidate.offset2 = col - 47;
    candidate.twoNumbers = true;
    for (int r : {0, 9, 10, 24}) {
        for (int c : {0, 9, 10, 79}) {
            std::string s;
            candidate.append(s, r, c);
            if (s != expand(cap, r, c)) return p;
        }
    }
    return candidate;
}

}  // namespace

// tigetstr, tigetflag and tigetnum read the terminal that curses has set up, so that must happen
// first. lineDownKeepsColumn and combinableColours are not set here and stay false.
TerminalCaps terminalCapsFromTerminfo() {
    TerminalCaps caps;
    caps.cursorAddress = twoNumbers(capability("cup"));
    caps.column = oneNumber(capability("hpa"));
    caps.forward = oneNumber(capability("cuf"));
    caps.back = oneNumber(capability("cub"));
    caps.down = oneNumber(capability("cud"));
    caps.up = oneNumber(capability("cuu"));
    caps.eraseChars = oneNumber(capability("ech"));
    caps.repeatTail = oneNumber(capability("rep"), 'A');
    caps.carriageReturn = text("cr");
    caps.lineDown = text("cud1");
    caps.forward1 = text("cuf1");
    caps.back1 = text("cub1");
    caps.up1 = text("cuu1");
    caps.eraseLine = text("el");
    caps.attributesOff = text("sgr0");
    caps.bold = text("bold");
    caps.backColourErase = tigetflag("bce") > 0;
    const int colours = tigetnum("colors");
    caps.sixteenColours = colours >= 16;
    const char* setaf = capability("setaf");
    const char* setab = capability("setab");
    // tigetnum gives a negative colors when it is absent, so without eight colours or without both
    // setaf and setab every colour sequence stays empty.
    if (setaf != nullptr && setab != nullptr && colours >= 8) {
        for (int i = 0; i < (caps.sixteenColours ? 16 : 8); ++i) {
            caps.foreground[static_cast<std::size_t>(i)] = expand(setaf, i);
        }
        for (int i = 0; i < 8; ++i) caps.background[static_cast<std::size_t>(i)] = expand(setab, i);
    }
    return caps;
}

}  // namespace qcf
