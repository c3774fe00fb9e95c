#include "console/idioms.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <locale.h>
#include <stdlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charset/cp437.h"

namespace qcf {

namespace {

std::string twoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

}  // namespace

void barShadow(Console& con, int row, int col, int width) {
    con.moveTo(row, col + width);
    con.setColour(palette::kScreen);
    con.writeLine(std::string(1, glyph::kLowerHalf));
    con.moveTo(row + 1, col + 1);
    con.setColour(palette::kScreen);
    con.writeLine(std::string(static_cast<std::size_t>(width), glyph::kUpperHalf));
}

void shadowedPrompt(Console& con, int row, int col, std::string_view text, Colour colour,
                    int width) {
    std::string bar(text);
    const int w = width < 0 ? static_cast<int>(bar.size()) : width;
    if (static_cast<int>(bar.size()) < w) bar.append(static_cast<std::size_t>(w) - bar.size(), ' ');
    con.moveTo(row, col);
    con.setColour(colour);
    con.writeLine(bar);
    barShadow(con, row, col, w);
}

std::string askKeyChoice(Console& con, int row, int col, std::string_view question,
                         Colour colour, int keyCol) {
    shadowedPrompt(con, row, col, question, colour);
    con.moveTo(row, keyCol > 0 ? keyCol : col + static_cast<int>(question.size()) - 1);
    con.setColour(colour);
    std::string key = con.readKeyChoice();
    for (char& c : key) c = upperAscii(c);
    return key;
}

char askUntilOffered(Console& con, std::string_view offered, const std::function<std::string()>& ask,
                     const std::function<void()>& afterRefusal, bool ringBell) {
    for (;;) {
        std::string key = ask();
        for (char& c : key) c = upperAscii(c);
        // Keys without a character come back as NUL, which no question offers.
        if (key.size() == 1 && key[0] != '\0' && offered.find(key[0]) != std::string_view::npos) {
            return key[0];
        }
        if (ringBell) con.bell();
        if (afterRefusal) afterRefusal();
    }
}

void headerBar(Console& con, const Clock& clock) {
    const DateTime now = clock.now();
    con.setColour(palette::kScreen);
    con.clearScreen();
    shadowedPrompt(con, 1, 29, "Quillonbrackhavenstead", palette::kLabel);
    con.moveTo(2, 3);
    con.setColour(palette::kMenu);
    con.write("Today's Date: ");
    con.writeLine(twoDigits(now.month) + "-" + twoDigits(now.day) + "-" + std::to_string(now.year));
    con.moveTo(2, 57);
    con.setColour(palette::kMenu);
    con.write("Current Time: ");
    con.writeLine(twoDigits(now.hour) + ":" + twoDigits(now.minute) + ":" + twoDigits(now.second));
    barShadow(con, 2, 3, 24);
    barShadow(con, 2, 57, 22);
    con.moveTo(4, 1);
}

double decimalValue(const std::string& text, bool* outOfRange) {
    // The C locale is built in: newlocale hands back the static one without allocating.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    errno = 0;
    const double v = ::strtod_l(text.c_str(), nullptr, c);
    *outOfRange = errno == ERANGE;
    return v;
}

std::string numberText(double value) {
    // The whole-number test by a cast, not std::trunc: nothing else in the program needs libm,
    // and its pages cost every start.
    if (std::isfinite(value) && std::fabs(value) < 1e15 &&
        value == static_cast<double>(static_cast<long long>(value))) {
        return std::to_string(static_cast<long long>(value));
    }
    // A fractional number: the shortest text that reads back as the same value, in plain or
    // exponent form, whichever is shorter (plain on a tie), as std::to_chars writes it. printf
    // does it here, not to_chars for doubles, whose tables were a fifth of the program's
    // mapped pages for a number the screens almost never show.
    char exponent[40];
    int digits = 0;
    for (;; ++digits) {
        std::snprintf(exponent, sizeof exponent, "%.*e", digits, value);
        bool outOfRange = false;
        const double back = decimalValue(exponent, &outOfRange);
        if (back == value || digits >= 17) break;
    }
    const int power = std::atoi(std::strchr(exponent, 'e') + 1);
    char plain[400];
    std::snprintf(plain, sizeof plain, "%.*f", std::max(0, digits - power), value);
    return std::strlen(plain) <= std::strlen(exponent) ? plain : exponent;
}

void fatalStop(Console& con, std::string_view message) {
    con.lineEnd();
    con.write(message);
    con.lineEnd();
    con.lineEnd();
    con.write("Hit any key to return to system");
    con.waitAnyKey();
    con.endProgram(1, std::string(message));
}

}  // namespace qcf
