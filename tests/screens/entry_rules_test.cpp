// The pure rules behind the forms and the record-number prompts.
#include "screens/entry_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qcf {
namespace {

// The cases show how a text is read: blanks, tabs and line ends are skipped even between digits
// ("1 2" gives 12), D marks an exponent like E, &H and &O start hex and octal, and reading stops
// at the first character that cannot go on, so "12/10/93" gives 12 and "&O18" gives 1. A text with
// no number in front gives 0.
TEST(NumberValue, ReadsTheNumberATextBeginsWith) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"7", 7},        {"+7", 7},       {"-3", -3},      {"007", 7},      {"2.5", 2.5},
        {".5", 0.5},     {"1.", 1},       {"1e2", 100},    {"1E+2", 100},   {"25e-1", 2.5},
        {"1D2", 100},    {"1d2", 100},    {"1e", 1},       {"1e+", 1},      {"1 2", 12},
        {" 7", 7},       {"- 3", -3},     {"1\t2\r\n3", 123}, {"1 e 2", 100}, {"&H1F", 31},
        {"&h1f", 31},    {"&O17", 15},    {"&o17", 15},    {"&O18", 1},     {"&H", 0},
        {"&HG", 0},      {"abc", 0},      {"", 0},         {"-", 0},        {".", 0},
        {"7abc", 7},     {"12/10/93", 12}, {"1.5.5", 1.5},  {"e5", 0},       {"&X1", 0},
    };
    // The text is printed in quotes so that a failing empty or blank case can be told apart.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(numberValue(c.text), c.value) << '"' << c.text << '"';
}

// Past the range of a double the value becomes a signed HUGE_VAL or 0. "0.001e311" gives 1e308, so
// the mantissa and exponent are joined before the range is checked.
TEST(NumberValue, BeyondTheRangeOfADouble) {
    EXPECT_EQ(numberValue("1e400"), HUGE_VAL);
    EXPECT_EQ(numberValue("-1e400"), -HUGE_VAL);
    EXPECT_EQ(numberValue("123e-400"), 0.0);
    EXPECT_EQ(numberValue("0.000001e-400"), 0.0);
    EXPECT_EQ(numberValue("0.001e311"), 1e308);
    // A row too large to hold comes back as -1, not as some huge number.
    EXPECT_EQ(recordRow("1e400"), -1);
}

// LC_NUMERIC set, for the test's length, to a locale that writes a decimal comma. When none is
// installed one is compiled into a private directory (glibc finds it through LOCPATH).
class CommaNumericLocale {
public:
    // The installed comma locales are tried in turn. Failing those, de_DE is compiled into a fresh
    // temporary directory and LOCPATH points there. If any step fails, active_ stays false and the
    // test's assertion reports it.
    CommaNumericLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (use(name)) return;
        }
        char dirTemplate[] = "/tmp/qcf-locale-XXXXXX";
        if (mkdtemp(dirTemplate) == nullptr) return;
        dir_ = dirTemplate;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + dir_.string() + "/de_DE.UTF-8' >/dev/null 2>&1";
        // Only a shell that could not start gives -1; a localedef that fails still reaches use(),
        // which then fails.
        if (std::system(command.c_str()) == -1) return;
        setenv("LOCPATH", dir_.c_str(), 1);
        use("de_DE.UTF-8");
    }
    // LC_NUMERIC goes back to "C" even when no locale was set. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    ~CommaNumericLocale() {
        std::setlocale(LC_NUMERIC, "C");
        if (!dir_.empty()) {
            unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    CommaNumericLocale(const CommaNumericLocale&) = delete;
    CommaNumericLocale& operator=(const CommaNumericLocale&) = delete;

    bool active() const { return active_; }

private:
    // A locale counts only if it loads and its decimal point really is a comma.
    bool use(const char* name) {
        active_ = std::setlocale(LC_NUMERIC, name) != nullptr &&
                  std::string(std::localeconv()->decimal_point) == ",";
        return active_;
    }
    std::filesystem::path dir_;
    bool active_ = false;
};

// With a comma locale in force, "2,5" still reads as 2: the comma ends the number, so the reading
// never follows the locale's decimal point.
TEST(NumberValue, APointIsTheDecimalPointWhateverTheLocale) {
    CommaNumericLocale comma;
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma could be set or made "
                                   "(tools/deps.sh installs the locales package it needs)";
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"2.5", 2.5}, {"-0.75", -0.75}, {".5", 0.5}, {"25e-1", 2.5}, {"2,5", 2}, {"1.5.5", 1.5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(numberValue(c.text), c.value) << '"' << c.text << '"';
    // Rounding reads the point too: 3.5 rounds to the even 4, and 2.7 to 3.
    EXPECT_EQ(recordRow("3.5"), 4);
    EXPECT_EQ(recordRow("2.7"), 3);
}

TEST(RecordRow, IsTheNearestWholeNumberWithHalvesToEven) {
    struct Case {
        const char* text;
        long long row;
    };
    const Case cases[] = {
        {"7", 7},   {"2.5", 2}, {"3.5", 4}, {"0.4", 0}, {"0.6", 1}, {"2.49", 2},
        {"7abc", 7}, {"abc", 0}, {"-3", -3}, {"1e300", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(recordRow(c.text), c.row) << c.text;
}

// "007" has the value 7, so it gets the same three leading blanks as "7" and shows as "   007".
TEST(AlignedRecordNumber, PadsByTheValueNotTheLength) {
    struct Case {
        const char* number;
        int width;
        const char* shown;
    };
    const Case cases[] = {
        {"7", 3, "   7"},   {"9", 3, "   9"},   {"10", 3, "  10"}, {"42", 3, "  42"},
        {"99", 3, "  99"},  {"100", 3, " 100"}, {"123", 3, " 123"}, {"1000", 3, " 1000"},
        {"007", 3, "   007"}, {"7", 2, "  7"},  {"42", 2, " 42"},  {"123", 2, "123"},
    };
    for (const Case& c : cases) EXPECT_EQ(alignedRecordNumber(c.number, c.width), c.shown) << c.number;
}

// capitalizeFirst changes only the first character, and only when it is a to z, so "1st ave" stays
// as typed.
TEST(EntryFormatting, FirstLetterAndWholeTextCapitals) {
    struct Case {
        const char* typed;
        const char* first;  // capitalizeFirst
        const char* all;    // upperCased
    };
    const Case cases[] = {
        {"", "", ""},
        {"john", "John", "JOHN"},
        {"new york", "New york", "NEW YORK"},
        {"ny", "Ny", "NY"},
        {"1st ave", "1st ave", "1ST AVE"},
        // Only a to z change; code page 437 letters stay as typed.
        {"\x82t\x82", "\x82t\x82", "\x82T\x82"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capitalizeFirst(c.typed), c.first) << c.typed;
        EXPECT_EQ(upperCased(c.typed), c.all) << c.typed;
    }
}

// An empty zip becomes "00000-0000", and "1" or "12345-" gain "-0000". "12345-6789", "1234567" and
// texts with letters stay as typed.
TEST(EntryFormatting, ZipCompletion) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"", "00000-0000"},         {"12345", "12345-0000"},   {"12345-", "12345-0000"},
        {"1234", "1234-0000"},      {"123456", "123456-0000"}, {"12345-6789", "12345-6789"},
        {"1234567", "1234567"},     {"A1B 2C3", "A1B 2C3"},    {"1", "1-0000"},
    };
    for (const Case& c : cases) EXPECT_EQ(completeZip(c.typed), c.stored) << c.typed;
}

// The separators go. With four-digit years, "12-10-1993" drops the century to give "121093";
// without them the first six characters, "121019", are kept. "1/5/93" stays as typed.
TEST(EntryFormatting, TypedDatesCompactToSixCharacters) {
    struct Case {
        const char* typed;
        bool fourDigitYear;
        const char* stored;
    };
    const Case cases[] = {
        {"12/10/93", true, "121093"},   {"12-10-93", true, "121093"},
        {"12-10-1993", true, "121093"}, {"12-10-1993", false, "121019"},
        {"121093", true, "121093"},     {"1/5/93", true, "1/5/93"},
        {"", true, ""},                 {"", false, ""},
        {"12/", false, "12"},           {"ab-cd-ef", false, "abcdef"},
        {"12/10/93xyz", true, "1210xy"}, {"12/10/9", false, "12109"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compactTypedDate(c.typed, c.fourDigitYear), c.stored)
            << c.typed << (c.fourDigitYear ? " (four-digit year)" : "");
    }
}

}  // namespace
}  // namespace qcf
