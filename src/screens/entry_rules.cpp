#include "screens/entry_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "console/console.h"
#include "console/idioms.h"

namespace qcf {

namespace {

// Characters from a 0-based position, as many as there are.
std::string mid(const std::string& s, std::size_t pos, std::size_t len) {
    return pos >= s.size() ? std::string() : s.substr(pos, len);
}

}  // namespace

std::string capitalizeFirst(std::string text) {
    if (!text.empty()) text[0] = upperAscii(text[0]);
    return text;
}

std::string upperCased(std::string text) {
    for (char& c : text) c = upperAscii(c);
    return text;
}

std::string completeZip(std::string zip) {
    if (zip.empty()) zip = "00000-0000";
    if (zip.size() >= 7) return zip;
    if (zip.size() == 6 && zip[5] == '-') return zip + "0000";
    return zip + "-0000";
}

std::string compactTypedDate(std::string text, bool fourDigitYear) {
    if (text.size() < 3 || (text[2] != '/' && text[2] != '-')) return text;
    const std::size_t yearAt = (fourDigitYear && text.size() >= 9) ? 8 : 6;
    return mid(text, 0, 2) + mid(text, 3, 2) + mid(text, yearAt, 2);
}

double numberValue(std::string_view text) {
    std::string s;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s.push_back(c);
    }
    if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
        const bool hex = s[1] == 'H' || s[1] == 'h';
        double v = 0;
        for (std::size_t i = 2; i < s.size(); ++i) {
            const char c = s[i];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0 || (!hex && d > 7)) break;
            v = v * (hex ? 16 : 8) + d;
        }
        return v;
    }
    // Take the longest prefix shaped like a number, then read exactly that. decimalValue reads
    // it the same under every locale: a decimal point is a point even where the user's
    // locale writes a comma.
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::string num;
    bool digits = false;
    // The decimal order of magnitude of the digits (before any exponent): how many come before
    // the point, leading zeros left out, or less the zeros that follow the point.
    long magnitude = 0;
    bool significant = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        significant = significant || s[i] != '0';
        if (significant) ++magnitude;
        num.push_back(s[i++]), digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        num.push_back(s[i++]);
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (!significant && s[i] == '0') --magnitude;
            significant = significant || s[i] != '0';
            num.push_back(s[i++]), digits = true;
        }
    }
    if (!digits) return 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        std::size_t j = i + 1;
        std::string exp = "e";
        bool expNegative = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) expNegative = s[j] == '-', exp.push_back(s[j++]);
        long expValue = 0;
        bool expDigits = false;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            expValue = std::min(expValue * 10 + (s[j] - '0'), 100000L);
            exp.push_back(s[j++]), expDigits = true;
        }
        if (expDigits) {
            num += exp;
            magnitude += expNegative ? -expValue : expValue;
        }
    }
    bool outOfRange = false;
    double v = decimalValue(num, &outOfRange);
    if (outOfRange) {
        // Past the range of a double: too large is infinite, too small is zero.
        v = magnitude > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -v : v;
}

long long recordRow(std::string_view text) {
    const double v = numberValue(text);
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return -1;
    // The nearest whole number, halves to the even one, by integer arithmetic rather than
    // nearbyint, which would bring libm into the program for this alone. Within +-1e9 the
    // fraction v - r is exact.
    long long r = static_cast<long long>(v);
    const double rest = v - static_cast<double>(r);
    const bool odd = r % 2 != 0;
    if (rest > 0.5 || (rest == 0.5 && odd)) ++r;
    if (rest < -0.5 || (rest == -0.5 && odd)) --r;
    return r;
}

std::string alignedRecordNumber(std::string_view number, int w) {
    const double v = numberValue(number);
    const int blanks = v < 10 ? w : v < 100 ? w - 1 : w - 2;
    return std::string(static_cast<std::size_t>(blanks > 0 ? blanks : 0), ' ') + std::string(number);
}

}  // namespace qcf
