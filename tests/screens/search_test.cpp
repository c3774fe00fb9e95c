// Key 1: matching, the two listing layouts, paging, the not-found screen with the first-letter
// pass, and the record-number prompt.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "card_fixtures.h"
#include "screens/search.h"

namespace qcf {
namespace {

using test::AppFixture;
using test::ExpectedGrid;
using test::findFrame;
using test::isTitleScreen;
using test::recordLine;

// The bar is 38 cells wide, from column 5 to 42, and ends in three blanks. A waiting prompt puts
// the cursor on the middle blank, column 41, which is what promptFrames looks for.
constexpr const char* kListingPrompt = " Enter [C]ontinue or [V]iew Record.   ";

// The fields of one index row, in the order recordLine writes them. The pointers are only
// borrowed, so their strings must outlive the Row.
struct Row {
    const char* number;
    const char* last;
    const char* first;
    const char* company;
};

// Joins one recordLine per row in the order given. An empty vector gives an empty index.
std::string indexBytes(const std::vector<Row>& rows) {
    std::string bytes;
    for (const Row& r : rows) bytes += recordLine({r.number, r.last, r.first, r.company});
    return bytes;
}

// The frames at which the listing prompt waited for its key.
std::vector<Screen> promptFrames(const ScriptedTerminal& t) {
    std::vector<Screen> out;
    for (const Screen& s : t.frames()) {
        // A frame counts only when the prompt text and the cursor at column 41 are both there.
        if (s.text(22, 5, 38) == kListingPrompt && s.cursorCol == 41) out.push_back(s);
    }
    return out;
}

// The listing rows 4, 6, ... of a page that hold a line, by the text from `col`.
std::vector<std::string> listed(const Screen& s, int col, int len) {
    std::vector<std::string> out;
    // A page has at most eight lines, on rows 4, 6, ... 18, one row apart because each line has a
    // shadow under it.
    for (int row = 4; row <= 18; row += 2) {
        // The label starts at column 5 in the last-name layout and at column 4 in the company
        // layout. A row with neither label holds no line and is skipped.
        if (s.text(row, 5, 15) != " Record Number " && s.text(row, 4, 15) != " Record Number ") continue;
        std::string t = s.text(row, col, len);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        out.push_back(t);
    }
    return out;
}

// Exact matching compares whole fields with case kept, so "smith" and "Smithers" miss "Smith". The
// first-letter pass compares only the first character, also with case kept: "Smi" and "Ax" stand
// for S and A. Row 4's empty name never matches. Results are 1-based row numbers in index order.
TEST(SearchMatching, ExactAndFirstLetter) {
    RecordIndex index;
    for (const Row& r : std::vector<Row>{{"1", "Smith", "Ann", "Acme"},
                                         {"2", "smith", "Bob", "acme"},
                                         {"3", "Smithers", "Cy", "Acme Tools"},
                                         {"4", "", "Dee", ""},
                                         {"5", "Sanders", "Eve", "Sun"}}) {
        // The index is filled directly, so these functions are tested without any file.
        index.rows.push_back({r.number, r.last, r.first, r.company});
    }
    EXPECT_EQ(searchText("smith"), "Smith");
    EXPECT_EQ(searchText("1st"), "1st");
    EXPECT_EQ(exactMatches(index, SearchBy::LastName, "Smith"), (std::vector<int>{1}));
    EXPECT_EQ(exactMatches(index, SearchBy::LastName, "Smi"), (std::vector<int>{}));
    EXPECT_EQ(exactMatches(index, SearchBy::LastName, searchText("SMITH")), (std::vector<int>{}));
    EXPECT_EQ(exactMatches(index, SearchBy::Company, "Acme"), (std::vector<int>{1}));
    EXPECT_EQ(firstLetterMatches(index, SearchBy::LastName, "Smi"), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(firstLetterMatches(index, SearchBy::Company, "Ax"), (std::vector<int>{1, 3}));
    EXPECT_EQ(firstLetterMatches(index, SearchBy::LastName, "s"), (std::vector<int>{2}));
}

TEST(Search, ExactLastNameListing) {
    AppFixture app;
    app.writeIndex(indexBytes({{"1", "Smith", "Ann", "Acme"},
                               {"2", "Jones", "Bo", "Acme"},
                               {"3", "Smith", "Cy", "Bolt"}}));
    // x is refused, l picks last name and the empty line is refused. "smith" is then searched as
    // "Smith" and matches rows 1 and 3. c ends the list and 4 quits.
    app.term.type("1").type("x").type("l").line("").line("smith").type("c").type("4");
    EXPECT_EQ(app.run(), 0);
    const auto& frames = app.term.frames();

    ExpectedGrid choice;
    choice.bar(6, 18, 44, " Search by [L]ast name or [C]ompany name?   ", 15, 2);
    EXPECT_EQ(choice.diff(frames[1], 4, 24), "");
    // The bar covers columns 18 to 61, and the cursor sits on the middle of its three trailing
    // blanks.
    EXPECT_EQ(frames[1].cursorCol, 60);
    // A refused key redraws exactly the same screen.
    EXPECT_EQ(frames[2], frames[1]);  // x: the bell and the question again

    ExpectedGrid entry;
    entry.bar(12, 5, 29, " Last Name ");
    // The bar is the 11-cell label, then 17 green cells from column 16, then one blank: 11 + 17 +
    // 1 = 29. The cursor waits one column inside the field.
    entry.greenBlanks(12, 16, 17);
    EXPECT_EQ(entry.diff(frames[3], 4, 24), "");
    EXPECT_EQ(frames[3].cursorCol, 17);
    // These are the indexes of the frames at which the bell rang.
    EXPECT_EQ(app.term.bellFrames(), (std::vector<int>{2, 4}));  // x, and the empty name

    const auto prompts = promptFrames(app.term);
    ASSERT_EQ(prompts.size(), 1u);
    ExpectedGrid want;
    // Each line is a box from column 5 to 62. The number is left-aligned in five blanks from
    // column 20, and "Last, First" starts one column into the green field. The shadow is a
    // lower-half glyph at column 63 and 58 upper-half glyphs under it from column 6.
    for (auto [row, number, name] : {std::tuple{4, "1", "Smith, Ann"}, std::tuple{6, "3", "Smith, Cy"}}) {
        want.text(row, 5, " Record Number ", 15, 1);
        want.text(row, 20, "     ", 15, 2);
        want.text(row, 21, number, 15, 2);
        want.text(row, 25, " Name ", 15, 1);
        want.greenBlanks(row, 31, 32);
        want.text(row, 32, name, 15, 2);
        want.text(row, 63, std::string(1, glyph::kLowerHalf), 0, 7);
        want.text(row + 1, 6, std::string(58, glyph::kUpperHalf), 0, 7);
    }
    want.bar(22, 5, 38, kListingPrompt);
    EXPECT_EQ(want.diff(prompts[0], 4, 24), "");
    // C after a pass that found cards: straight to the main menu.
    EXPECT_TRUE(isTitleScreen(frames[frames.size() - 2]));
}

TEST(Search, CompanyListingAlignsTheNumbers) {
    AppFixture app;
    // All three rows match "acme" once it is searched as "Acme". Their numbers, 7, 42 and 123,
    // show how the alignment works.
    app.writeIndex(indexBytes({{"7", "Ames", "Al", "Acme"}, {"42", "Bo", "", "Acme"}, {"123", "", "", "Acme"}}));
    app.term.type("1").type("c").line("acme").type("c").type("4");
    EXPECT_EQ(app.run(), 0);
    const auto prompts = promptFrames(app.term);
    ASSERT_EQ(prompts.size(), 1u);
    ExpectedGrid want;
    // The company layout starts at column 4 and right-aligns the number in three columns from 20.
    // Its box runs to column 77, so its shadow reaches column 78.
    for (auto [row, number] : {std::pair{4, "  7"}, std::pair{6, " 42"}, std::pair{8, "123"}}) {
        want.text(row, 4, " Record Number ", 15, 1);
        want.text(row, 19, "     ", 15, 2);
        want.text(row, 20, number, 15, 2);
        want.text(row, 24, " ", 15, 1);
        want.greenBlanks(row, 25, 52);
        want.text(row, 77, " ", 15, 1);
        want.text(row, 26, "Acme", 15, 2);
        want.text(row, 78, std::string(1, glyph::kLowerHalf), 0, 7);
        want.text(row + 1, 5, std::string(74, glyph::kUpperHalf), 0, 7);
    }
    want.bar(22, 5, 38, kListingPrompt);
    EXPECT_EQ(want.diff(prompts[0], 4, 24), "");

    ExpectedGrid entry;
    // The bar is the 14-cell label, then 52 green cells, then one blank, 67 in all. As with the
    // last name, the cursor starts one column inside the field.
    entry.bar(12, 5, 67, " Company Name ");
    entry.greenBlanks(12, 19, 52);
    EXPECT_EQ(entry.diff(app.term.frames()[2], 4, 24), "");
    EXPECT_EQ(app.term.frames()[2].cursorCol, 20);
}

// Eight lines to a page; the page prompt comes as soon as a page is full, so a list that fills
// its last page ends on an empty one.
TEST(Search, Paging) {
    struct Case {
        int cards;
        int matches;  // the first `matches` of the cards are Acme
        std::vector<std::size_t> linesPerPrompt;
    };
    // With 9 matches, 8 and then 1. A full page always asks, so 8 or 16 matches end on an empty
    // page, even when other cards follow. No match gives one empty page.
    const Case cases[] = {
        {12, 9, {8, 1}},
        {8, 8, {8, 0}},
        {12, 8, {8, 0}},
        {20, 16, {8, 8, 0}},
        {3, 0, {0}},
    };
    for (const Case& c : cases) {
        AppFixture app;
        std::vector<Row> rows;
        std::vector<std::string> keep;
        // The numbers live in keep, which is filled before any c_str pointer is taken and outlives
        // rows, so the pointers stay valid.
        keep.reserve(static_cast<std::size_t>(c.cards));
        for (int i = 1; i <= c.cards; ++i) keep.push_back(std::to_string(i));
        for (int i = 1; i <= c.cards; ++i) {
            rows.push_back({keep[static_cast<std::size_t>(i - 1)].c_str(), "Last", "", i <= c.matches ? "Acme" : "Zed"});
        }
        app.writeIndex(indexBytes(rows));
        app.term.type("1").type("c").line("Acme");
        // One c answers each expected prompt.
        for (std::size_t i = 0; i < c.linesPerPrompt.size(); ++i) app.term.type("c");
        // With no match, c leads to the not-found question, and n declines the first-letter pass.
        if (c.matches == 0) app.term.type("n");
        app.term.type("4");
        EXPECT_EQ(app.run(), 0) << c.matches;
        const auto prompts = promptFrames(app.term);
        ASSERT_EQ(prompts.size(), c.linesPerPrompt.size()) << c.matches;
        int next = 1;
        for (std::size_t p = 0; p < prompts.size(); ++p) {
            const auto lines = listed(prompts[p], 20, 3);
            EXPECT_EQ(lines.size(), c.linesPerPrompt[p]) << c.matches << " page " << p;
            // next carries across pages, so numbering goes on 1, 2, ... in index order with no gap
            // or repeat.
            for (const std::string& n : lines) EXPECT_EQ(std::stoi(n), next++) << c.matches;
        }
        EXPECT_EQ(app.term.bells(), 0) << c.matches;
    }
}

TEST(Search, NotFoundThenFirstLetterPass) {
    AppFixture app;
    app.writeIndex(indexBytes({{"1", "Smith", "Ann", "A"},
                               {"2", "smythe", "Bo", "B"},
                               {"3", "Sands", "Cy", "C"},
                               {"4", "", "Di", "D"}}));
    // "smi" becomes "Smi", which no last name equals, so the exact pass lists nothing. c brings
    // the not-found screen, where x is refused and y starts the pass over capital S.
    app.term.type("1").type("l").line("smi").type("c").type("x").type("y").type("c").type("4");
    EXPECT_EQ(app.run(), 0);
    const auto& frames = app.term.frames();

    const auto prompts = promptFrames(app.term);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_TRUE(listed(prompts[0], 32, 10).empty());

    // findFrame gives the index of the first frame with this text at row 10, column 32, or a
    // negative number.
    const int nf = findFrame(app.term, 10, 32, " Name not found! ");
    ASSERT_GE(nf, 0);
    ExpectedGrid notFound;
    notFound.bar(10, 32, 17, " Name not found! ", 15, 4);
    notFound.bar(12, 19, 42, " Search listings starting with S [Y/N]?   ", 15, 2);
    EXPECT_EQ(notFound.diff(frames[static_cast<std::size_t>(nf)], 4, 24), "");
    EXPECT_EQ(frames[static_cast<std::size_t>(nf)].cursorCol, 59);
    // The refused x redraws the same screen and rings the only bell of the run.
    EXPECT_EQ(frames[static_cast<std::size_t>(nf) + 1], frames[static_cast<std::size_t>(nf)]);
    EXPECT_EQ(app.term.bells(), 1);

    // The first-letter pass lists capital S only, in the common layout, whatever the search kind.
    EXPECT_EQ(listed(prompts[1], 26, 12), (std::vector<std::string>{"Smith, Ann", "Sands, Cy"}));
    EXPECT_TRUE(isTitleScreen(frames[frames.size() - 2]));
}

TEST(Search, EndOfTheExactNamePassAsksThePagePromptAfterARefusedKey) {
    AppFixture app;
    app.writeIndex(indexBytes({{"1", "Smith", "Ann", "A"}}));
    // Unlike Paging, where one c ends a one-line last page, the refused x and q make the next c
    // open a new empty page. A second c is then needed before 4 reaches the menu.
    app.term.type("1").type("l").line("Smith").type("x").type("q").type("c").type("c").type("4");
    EXPECT_EQ(app.run(), 0);
    const auto& frames = app.term.frames();
    const auto prompts = promptFrames(app.term);
    // End of list, the page prompt twice (x, then q refused), and the end again on a new page.
    ASSERT_EQ(prompts.size(), 4u);
    EXPECT_EQ(listed(prompts[0], 32, 10), (std::vector<std::string>{"Smith, Ann"}));
    // The refused key blanked 50 cells of row 22 before the prompt came again.
    EXPECT_EQ(prompts[1], prompts[0]);
    EXPECT_EQ(prompts[2], prompts[0]);
    EXPECT_TRUE(listed(prompts[3], 32, 10).empty());
    EXPECT_EQ(app.term.bells(), 2);
    EXPECT_TRUE(isTitleScreen(frames[frames.size() - 2]));
}

TEST(Search, RecordNumberPrompt) {
    AppFixture app;
    // The index has 501 rows, but only cards 2 and 501 are written, since only those are opened.
    std::string index = test::indexOf(501);
    app.writeIndex(index);
    for (int n : {2, 501}) {
        test::writeBytes(app.data / ("QCF" + std::to_string(n) + ".DAT"), recordLine(test::plainCard(n)));
    }
    // 0, a number above the count, letters and nothing are asked again silently.
    app.term.type("1").type("c").line("co501").type("v");
    // "501.2" is refused even though it is near 501, because the bound applies to the number as
    // typed.
    for (const char* refused : {"0", "502", "501.2", "abc", ""}) app.term.line(refused);
    app.term.line("501").type("m").type("n");
    app.term.type("1").type("c").line("co2").type("v").line("2").type("m").type("n").type("4");
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(app.term.bells(), 0);

    const int at = findFrame(app.term, 22, 5, " Which record number to view?");
    ASSERT_GE(at, 0);
    const Screen& prompt = app.term.frames()[static_cast<std::size_t>(at)];
    ExpectedGrid want;
    want.text(4, 4, " Record Number ", 15, 1);
    want.text(4, 19, "     ", 15, 2);
    want.text(4, 20, "501", 15, 2);
    want.text(4, 24, " ", 15, 1);
    want.greenBlanks(4, 25, 52);
    want.text(4, 77, " ", 15, 1);
    want.text(4, 26, "Co501", 15, 2);
    want.text(4, 78, std::string(1, glyph::kLowerHalf), 0, 7);
    want.text(5, 5, std::string(74, glyph::kUpperHalf), 0, 7);
    // The 29-character question is followed by five blanks, covering columns 5 to 38. The cursor
    // at column 35 is one column into those blanks, and the shadow reaches column 39.
    want.text(22, 5, " Which record number to view?     ", 15, 1);
    want.text(22, 39, std::string(1, glyph::kLowerHalf), 0, 7);
    want.text(23, 6, std::string(34, glyph::kUpperHalf), 0, 7);
    EXPECT_EQ(want.diff(prompt, 4, 24), "");
    EXPECT_EQ(prompt.cursorRow, 22);
    EXPECT_EQ(prompt.cursorCol, 35);

    // The chosen cards open in the single-record view.
    for (const char* name : {" Last501, First501", " Last2, First2"}) {
        const int card = findFrame(app.term, 4, 36, name);
        ASSERT_GE(card, 0) << name;
        // The single-record view shows the card's name bar at row 4, column 36, and its own prompt
        // on row 22.
        EXPECT_EQ(app.term.frames()[static_cast<std::size_t>(card)].text(22, 5, 27), " [E]dit, [P]rint or [M]enu ");
    }
}

// With no cards no record number can be accepted: the prompt must not hold the user for ever.
TEST(Search, RecordNumberPromptWithNoCardsLeadsBackToTheMainMenu) {
    AppFixture app;
    app.writeIndex("");
    // Nothing matches "acme", yet v still opens the prompt. With a count of 0, "1" is above the
    // bound, and the program goes back to the menu so that 4 can quit.
    app.term.type("1").type("c").line("acme").type("v").line("1").type("4");
    EXPECT_EQ(app.run(), 0);
    ASSERT_GE(findFrame(app.term, 22, 5, " Which record number to view?"), 0);
    const auto& frames = app.term.frames();
    EXPECT_TRUE(isTitleScreen(frames[frames.size() - 2]));
    EXPECT_EQ(app.term.bells(), 0);
}

// A fraction opens the card of its nearest whole number; the bound of 1 to the record count
// is on the number as typed.
TEST(Search, RecordNumberPromptTakesAFractionToTheNearestCard) {
    struct Case {
        const char* typed;
        const char* opens;  // the card's name bar, or nullptr: refused, asked again
    };
    // 1.5 and 2.5 both open card 2, so a half goes to the even neighbour. .9 and 0.4 are refused
    // although they round to 1, and 3.2 is refused although it rounds to 3, because the typed
    // value is outside 1 to 3.
    const Case cases[] = {
        {"1.4", " Last1, First1"}, {"1.5", " Last2, First2"}, {"2.5", " Last2, First2"},
        {"2.6", " Last3, First3"}, {"3", " Last3, First3"},   {".9", nullptr},
        {"0.4", nullptr},          {"3.2", nullptr},          {"-1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        AppFixture app;
        app.writeIndex(test::indexOf(3));
        for (int n = 1; n <= 3; ++n) {
            test::writeBytes(app.data / ("QCF" + std::to_string(n) + ".DAT"), recordLine(test::plainCard(n)));
        }
        app.term.type("1").type("c").line("co1").type("v").line(c.typed);
        // After a refused number, "1" opens card 1, which the check below then expects.
        if (c.opens == nullptr) app.term.line("1");
        app.term.type("m").type("n").type("4");
        EXPECT_EQ(app.run(), 0);
        const int asked = findFrame(app.term, 22, 5, " Which record number to view?");
        ASSERT_GE(asked, 0);
        // The search starts at the prompt's frame, so only a card shown after the question is
        // found.
        const int card = findFrame(app.term, 4, 36, " Last", asked);
        ASSERT_GE(card, 0);
        const Screen& shown = app.term.frames()[static_cast<std::size_t>(card)];
        EXPECT_EQ(shown.text(4, 36, 14), c.opens ? c.opens : " Last1, First1");
        if (c.opens == nullptr) {
            // Asked a second time before any card.
            EXPECT_GE(findFrame(app.term, 22, 5, " Which record number to view?", asked + 1), 0);
            // The second question must come before the first card frame, so the refused number
            // opened nothing.
            EXPECT_LT(findFrame(app.term, 22, 5, " Which record number to view?", asked + 1), card);
        }
        EXPECT_EQ(app.term.bells(), 0);
    }
}

}  // namespace
}  // namespace qcf
