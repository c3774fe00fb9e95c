// The console's write, fit, line-end, scroll and tabTo rules, and the shared idioms.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "console/console.h"
#include "charset/cp437.h"
#include "console/idioms.h"
#include "console/scripted_terminal.h"
#include "support/test_support.h"

namespace qcf {
namespace {

using test::utf8Text;

// Each test gets a fresh scripted terminal and a console drawing on it. term is declared first, so
// it is built before con takes it.
class ConsoleTest : public ::testing::Test {
protected:
    ScriptedTerminal term;
    Console con{term};
};

TEST_F(ConsoleTest, FitRuleMovesAWholeTextThatDoesNotFitToTheNextRow) {
    // One write of len 'x' characters starting at row 5, column col, and the cell where its first
    // character is expected to land.
    struct Case {
        int col;
        int len;
        int expectRow;
        int expectCol;
    };
    const Case cases[] = {
        {70, 15, 6, 1},   // 15 > 81 - 70: starts the next row
        {1, 15, 5, 1},    // column 1 never moves
        {70, 11, 5, 70},  // exactly fills to column 80
        {66, 15, 5, 66},  // 15 == 81 - 66 fits
        {1, 100, 5, 1},   // longer than a row at column 1: wraps in place
    };
    // Each case builds its own terminal and console, so one case's writes never show up in the
    // next. The fixture's con is not used here.
    for (const Case& c : cases) {
        ScriptedTerminal t;
        Console k(t);
        k.setColour(15, 2);
        k.moveTo(5, c.col);
        k.write(std::string(static_cast<std::size_t>(c.len), 'x'));
        const Screen& s = k.screen();
        EXPECT_EQ(s.at(c.expectRow, c.expectCol).ch, 'x') << "col " << c.col << " len " << c.len;
        // The cell just before the expected start stays blank, so the text did not begin earlier
        // on the row. Column 1 has no such cell to check.
        if (c.expectCol > 1) {
            EXPECT_EQ(s.at(c.expectRow, c.expectCol - 1).ch, ' ') << "col " << c.col;
        }
        // A text that moved must leave its requested start blank. For example, with col 70 and len
        // 15, 15 > 81 - 70 = 11, so the text starts at 6,1 and 5,70 stays blank.
        if (c.expectRow == 6) {
            EXPECT_EQ(s.at(5, c.col).ch, ' ');
        }
    }
}

TEST_F(ConsoleTest, TextsOf256OrMoreStartOnANewRowEvenWhenTheRowWouldHoldThem) {
    // From 3,2, 256 characters are expected to start at 4,1 instead. Then 3 full rows plus 16
    // cells end at 7,16, and 7,17 stays blank.
    con.moveTo(3, 2);
    con.write(std::string(256, 'a'));
    EXPECT_EQ(con.screen().at(3, 2).ch, ' ');
    EXPECT_EQ(con.screen().at(4, 1).ch, 'a');
    EXPECT_EQ(con.screen().at(7, 16).ch, 'a');  // 256 = 3 * 80 + 16
    EXPECT_EQ(con.screen().at(7, 17).ch, ' ');
}

TEST_F(ConsoleTest, WritingPastColumn80WrapsAndEmptyTextMovesNothing) {
    con.moveTo(2, 78);
    con.write("");
    EXPECT_EQ(con.col(), 78);
    con.moveTo(2, 1);
    // 82 characters from 2,1 fill all 80 columns of row 2 and 2 cells of row 3. The last lands at
    // 3,2, and the cursor waits at 3,3.
    con.write(std::string(82, 'y'));
    EXPECT_EQ(con.screen().at(3, 2).ch, 'y');
    EXPECT_EQ(con.row(), 3);
    EXPECT_EQ(con.col(), 3);
}

TEST_F(ConsoleTest, LineEndOnRow24ScrollsRows1To24AndLeavesRow25) {
    // Row 25 is marked straight on the screen, so the test can see that the scroll leaves it in
    // place.
    con.screen().at(25, 1).ch = 'Z';
    con.moveTo(1, 1);
    con.write("top");
    con.moveTo(24, 1);
    con.write("bottom");
    // The colour set just before the line end is the one the newly blanked row 24 takes.
    con.setColour(15, 4);
    // With the cursor on row 24, the line end scrolls rows 1 to 24 up one instead of moving down.
    // "bottom" goes to row 23 and "top" leaves the screen.
    con.lineEnd();
    const Screen& s = con.screen();
    EXPECT_EQ(s.text(23, 1, 6), "bottom");
    EXPECT_NE(s.text(1, 1, 3), "top");
    EXPECT_EQ(s.text(24, 1, 6), "      ");
    EXPECT_EQ(s.at(24, 1).colour, (Colour{15, 4}));
    EXPECT_EQ(s.at(25, 1).ch, 'Z');
    EXPECT_EQ(con.row(), 24);
    EXPECT_EQ(con.col(), 1);
}

TEST_F(ConsoleTest, WriteLineEndsOnTheNextRowAndTabToFillsBlanks) {
    con.setColour(0, 7);
    con.moveTo(4, 10);
    con.writeLine("abc");
    EXPECT_EQ(con.row(), 5);
    EXPECT_EQ(con.col(), 1);
    con.setColour(1, 3);
    // From 5,1, tabTo(16) writes blanks over columns 1 to 15 in the current colour 1 on 3.
    // allColour checks those 15 cells.
    con.tabTo(16);
    EXPECT_EQ(con.col(), 16);
    EXPECT_TRUE(test::allColour(con.screen(), 5, 1, 15, 1, 3));
    // Beyond the column already: a line end first.
    con.moveTo(6, 20);
    // Column 16 is already behind column 20, so tabTo ends the line first and lands at 7,16.
    con.tabTo(16);
    EXPECT_EQ(con.row(), 7);
    EXPECT_EQ(con.col(), 16);
}

TEST_F(ConsoleTest, ClearScreenUsesTheCurrentColoursAndSparesRow25) {
    // A mark in the bottom-right corner to show clearScreen leaves row 25 untouched.
    con.screen().at(25, 80).ch = 'q';
    con.setColour(3, 0);
    con.clearScreen();
    EXPECT_TRUE(test::allColour(con.screen(), 24, 1, 80, 3, 0));
    EXPECT_EQ(con.screen().at(25, 80).ch, 'q');
    EXPECT_EQ(con.row(), 1);
    EXPECT_EQ(con.col(), 1);
}

TEST_F(ConsoleTest, KeyChoiceTakesKeysInOrderWithoutACursor) {
    // Scripted input: two typed characters, an arrow key, then Enter. Each readKeyChoice call
    // takes exactly one of them.
    term.type("aY").key(KeyCode::Left).key(KeyCode::Enter);
    EXPECT_EQ(con.readKeyChoice(), "a");
    EXPECT_EQ(con.readKeyChoice(), "Y");
    // An arrow key comes back as a one-byte text holding NUL, not as a named key.
    const std::string arrow = con.readKeyChoice();
    ASSERT_EQ(arrow.size(), 1u);
    EXPECT_EQ(arrow, std::string(1, '\0'));
    EXPECT_EQ(con.readKeyChoice(), "\r");
    for (const Screen& f : term.frames()) EXPECT_EQ(f.cursor, CursorShape::Hidden);
    // The script is used up, so a further wait throws ScriptExhausted instead of blocking.
    EXPECT_THROW(con.waitAnyKey(), ScriptExhausted);
}

TEST(NumberText, WholeNumbersHaveNoBlankAndFractionsReadBack) {
    EXPECT_EQ(numberText(0), "0");
    EXPECT_EQ(numberText(10), "10");
    EXPECT_EQ(numberText(750), "750");
    EXPECT_EQ(numberText(-3), "-3");
    EXPECT_EQ(numberText(2.5), "2.5");
    // 0.1 has no exact binary form, so the check is only that the text reads back to the same
    // double.
    EXPECT_EQ(std::stod(numberText(0.1)), 0.1);
}

TEST(NumberText, FractionsAreWrittenAsToCharsWritesThem) {
    // Plain and exponent forms, ties, the longest digit strings, negatives, tiny and huge.
    const double cases[] = {0.1, 0.0001, 0.00012, 1e-05, 2.5e-07, 123456.5, 1234567.25, 1.5e15 + 0.5,
                            1.25e20, 3.0e100, 1.0 / 3, 2.0 / 3, -0.75, -1e-300, 4.9e-324, 1.7976931348623157e308,
                            0.30000000000000004, 9.999999999999999e22};
    // A fixed seed makes every run test the same values.
    std::mt19937_64 rng(7);
    std::vector<double> values(std::begin(cases), std::end(cases));
    for (int i = 0; i < 2000; ++i) {
        // Any bit pattern that is a finite number, and short decimals like those typed.
        double v = 0;
        // A random 64-bit pattern copied into a double reaches every sign and exponent. Infinities
        // and NaNs are dropped.
        const std::uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
        // Short decimals like typed input: the +0.001 moves multiples of 1000 off whole numbers,
        // so 3000 gives 3.001.
        values.push_back(static_cast<double>(rng() % 100000) / 1000.0 + 0.001);
    }
    for (const double v : values) {
        // Whole numbers below 1e15 follow the rule tested above and are skipped. Larger whole
        // numbers must still match to_chars.
        if (v == std::trunc(v) && std::fabs(v) < 1e15) continue;  // whole numbers: the other test
        char buf[64];
        // to_chars with no format gives the shortest text that reads back exactly, and numberText
        // must produce the same bytes.
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        ASSERT_EQ(numberText(v), std::string(buf, res.ptr)) << v;
    }
}

TEST_F(ConsoleTest, HeaderBarDrawsTitleDateTimeAndShadows) {
    // A fixed clock makes the date and time texts exact.
    FixedClock clock({2026, 3, 4, 9, 5, 7});
    con.setColour(15, 2);
    con.moveTo(10, 10);
    // Text written before the header; row 10 ends blank and grey, so headerBar clears the screen
    // first.
    con.write("old");
    headerBar(con, clock);
    const Screen& s = con.screen();
    EXPECT_EQ(s.text(1, 29, 22), "Quillonbrackhavenstead");
    EXPECT_TRUE(test::allColour(s, 1, 29, 22, 15, 1));
    // A bar's ▄ sits just past its text, and the ▀ row below starts one column right. The title at
    // 1,29, 22 wide, gets ▄ at 1,51 and ▀ at 2,30 to 2,51.
    EXPECT_EQ(utf8Text(s, 1, 51, 1), "▄");
    EXPECT_EQ(s.text(2, 3, 24), "Today's Date: 03-04-2026");
    EXPECT_TRUE(test::allColour(s, 2, 3, 24, 15, 4));
    EXPECT_EQ(utf8Text(s, 2, 27, 1), "▄");
    EXPECT_EQ(s.text(2, 57, 22), "Current Time: 09:05:07");
    EXPECT_TRUE(test::allColour(s, 2, 57, 22, 15, 4));
    EXPECT_EQ(utf8Text(s, 2, 79, 1), "▄");
    std::string under;
    for (int i = 0; i < 24; ++i) under += "▀";
    EXPECT_EQ(utf8Text(s, 3, 4, 24), under);
    EXPECT_EQ(utf8Text(s, 2, 30, 22), under.substr(0, 22 * 3));
    EXPECT_EQ(s.at(2, 29).ch, ' ');
    EXPECT_EQ(s.at(2, 52).ch, ' ');
    EXPECT_EQ(s.at(3, 3).ch, ' ');
    EXPECT_EQ(s.at(3, 28).ch, ' ');
    EXPECT_EQ(utf8Text(s, 3, 58, 22), under.substr(0, 22 * 3));
    EXPECT_EQ(s.at(3, 80).ch, ' ');
    EXPECT_EQ(s.text(10, 10, 3), "   ");
    EXPECT_TRUE(test::allColour(s, 10, 1, 80, 0, 7));
    // Afterwards the cursor rests at 4,1 and the colour is back to 0 on 7.
    EXPECT_EQ(con.row(), 4);
    EXPECT_EQ(con.col(), 1);
    EXPECT_EQ(con.colour(), (Colour{0, 7}));
}

TEST_F(ConsoleTest, ShadowedPromptFormsPlaceTheShadowByWidth) {
    // One text: the width is the text's length.
    shadowedPrompt(con, 19, 16, " Enter Option   ", Colour{15, 1});
    const Screen& s = con.screen();
    EXPECT_EQ(s.text(19, 16, 16), " Enter Option   ");
    EXPECT_EQ(utf8Text(s, 19, 32, 1), "▄");
    EXPECT_EQ(s.at(20, 16).ch, ' ');
    EXPECT_EQ(s.at(20, 17).ch, 223);
    EXPECT_EQ(s.at(20, 32).ch, 223);
    EXPECT_EQ(s.at(20, 33).ch, ' ');
    // Shadow cells take 0 on 7, not the bar's colour.
    EXPECT_EQ(s.at(20, 32).colour, (Colour{0, 7}));
    EXPECT_EQ(con.row(), 21);
    EXPECT_EQ(con.col(), 1);
    // A label padded to a wider bar.
    shadowedPrompt(con, 5, 5, " CITY ", Colour{15, 1}, 29);
    EXPECT_EQ(s.text(5, 5, 29), " CITY " + std::string(23, ' '));
    EXPECT_TRUE(test::allColour(s, 5, 5, 29, 15, 1));
    EXPECT_EQ(s.at(5, 34).ch, 220);
    // A width smaller than the text: the shadow cell covers the text's last cell.
    shadowedPrompt(con, 8, 10, "abcdef", Colour{15, 2}, 5);
    EXPECT_EQ(s.text(8, 10, 5), "abcde");
    EXPECT_EQ(s.at(8, 15).ch, 220);
    EXPECT_EQ(s.at(9, 15).ch, 223);
    EXPECT_EQ(s.at(9, 16).ch, ' ');
}

TEST_F(ConsoleTest, FatalStopWritesTheErrorThenWaitsAndEnds) {
    con.moveTo(1, 1);
    // The queued key ends the "Hit any key" wait, after which fatalStop throws ProgramExit instead
    // of returning.
    term.type("x");
    try {
        fatalStop(con, "File not found");
        FAIL() << "fatal stop returned";
    } catch (const ProgramExit& e) {
        EXPECT_NE(e.status, 0);
        EXPECT_EQ(e.message, "File not found");
    }
    // Kept for main to repeat once the terminal is given back.
    EXPECT_EQ(con.exitMessage(), "File not found");
    // The last frame sent is what the user saw before the exit.
    const Screen& s = term.lastFrame();
    EXPECT_EQ(s.text(2, 1, 14), "File not found");
    EXPECT_EQ(s.text(3, 1, 10), std::string(10, ' '));
    EXPECT_EQ(s.text(4, 1, 31), "Hit any key to return to system");
    // The wait consumed the queued key.
    EXPECT_EQ(term.pendingKeys(), 0u);
}

TEST(Cp437, EveryGlyphHasAUnicodeTwinAndTypedTwinsMapBack) {
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(201))), "╔");
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(219))), "█");
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(220))), "▄");
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(223))), "▀");
    // Every code from 128 to 255 maps to Unicode and back to itself.
    for (int c = 128; c < 256; ++c) {
        EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<unsigned char>(c))), c);
    }
    EXPECT_EQ(unicodeToCp437(U'é'), 130);
    // A character with no code page 437 glyph gives -1, while ASCII maps to itself.
    EXPECT_EQ(unicodeToCp437(U'€'), -1);
    EXPECT_EQ(unicodeToCp437(U'A'), 'A');
    // ë and ╔ each become one byte, while ASCII passes through.
    EXPECT_EQ(utf8ToCp437("Zoë ╔"), std::string("Zo\x89 \xc9"));
}

}  // namespace
}  // namespace qcf
