// Key 3: the start-number prompt, stepping through the cards, the record menus and the
// single-record view.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "card_fixtures.h"
#include "screens/screens.h"

namespace qcf {
namespace {

using test::AppFixture;
using test::ExpectedGrid;
using test::isTitleScreen;

// Fifty-five bytes drawn on row 22 from column 5, covering columns 5 to 59; the cursor waits on
// the trailing blank at column 59.
constexpr const char* kBrowseMenu = " [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? ";
// Thirty-three bytes on row 22 from column 5, so the cursor rests on column 37, the menu's last
// blank.
constexpr const char* kEditMenu = " Edit [R]ecord, [L]og or [E]xit? ";

// n cards Last1..Last<n> with their card files.
void writeCards(const std::filesystem::path& dir, int n) {
    // The index comes from test::indexOf(n), and card i goes to QCF<i>.DAT; when n is 0, only the
    // index is written.
    test::writeBytes(dir / "QCF.DAT", test::indexOf(n));
    for (int i = 1; i <= n; ++i) {
        test::writeBytes(dir / ("QCF" + std::to_string(i) + ".DAT"), test::recordLine(test::plainCard(i)));
    }
}

// The card a frame shows, by its number cells and name strip ("" when none is shown).
std::string shownCard(const Screen& s) {
    // A frame whose row 4 lacks the label at columns 5 to 18 shows no card. Otherwise the five
    // number cells from column 20 and the sixteen name cells from column 36 are joined with "|".
    if (s.text(4, 5, 14) != " RECORD NUMBER") return "";
    return s.text(4, 20, 5) + "|" + s.text(4, 36, 16);
}

// Builds what shownCard reads for card n. For 7 it gives "   7 " and " Last7, First7" padded to
// 16; for 25 it gives "  25 " and a name of exactly 16 bytes, so the layout holds for one- and
// two-digit numbers.
std::string card(int n) {
    const std::string k = std::to_string(n);
    const std::string number = std::string(n < 10 ? 3 : 2, ' ') + k + " ";
    std::string name = " Last" + k + ", First" + k;
    name.resize(16, ' ');
    return number + "|" + name;
}

// The frames at which the browse menu waited for its key.
std::vector<Screen> browseMenuFrames(const ScriptedTerminal& t) {
    // A frame is kept only when the menu text is on row 22 and the cursor sits on its trailing
    // blank at column 59.
    std::vector<Screen> out;
    for (const Screen& s : t.frames()) {
        if (s.text(22, 5, 55) == kBrowseMenu && s.cursorRow == 22 && s.cursorCol == 59) out.push_back(s);
    }
    return out;
}

TEST(StartNumberPrompt, PromptAndShadowFor25Cards) {
    AppFixture app;
    writeCards(app.data.path(), 25);
    app.term.type("3");
    // Only "3" is scripted, so the run stops with ScriptExhausted while the prompt waits;
    // frames[0] is the title screen and frames[1] the prompt.
    EXPECT_THROW(app.run(), ScriptExhausted);
    const Screen& s = app.term.frames().at(1);
    ExpectedGrid want;
    want.bar(6, 19, 42, " Start with which record number (1 - 25)? ", 15, 2);
    EXPECT_EQ(want.diff(s, 4, 24), "");
    // Column 61 is the first cell right of the 42-cell bar that starts at column 19.
    EXPECT_EQ(s.at(6, 61).ch, static_cast<unsigned char>(glyph::kLowerHalf));
    EXPECT_EQ(s.cursorRow, 6);
    // The cursor rests on the bar's last cell: 19 + 42 - 1 = 60.
    EXPECT_EQ(s.cursorCol, 60);
    EXPECT_EQ(s.cursor, CursorShape::Underline);
}

TEST(StartNumberPrompt, AcceptsWholeNumbersOfCardsOnFile) {
    struct Case {
        const char* answer;
        int shown;  // 0: refused
    };
    // The table expects leading digits to count with later text dropped ("7abc" gives 7), blanks
    // between digits to be skipped ("1 2" gives 12) and "&HA" to read as hexadecimal 10. Zero,
    // numbers above 25, negatives, empty, non-numeric and fractional answers are refused.
    const Case cases[] = {
        {"1", 1},  {"25", 25}, {"7abc", 7}, {"1 2", 12}, {"&HA", 10}, {"0", 0},
        {"26", 0}, {"-3", 0},  {"", 0},     {"abc", 0},  {"2.5", 0},  {"0.6", 0},
    };
    for (const Case& c : cases) {
        AppFixture app;
        writeCards(app.data.path(), 25);
        app.term.type("3").line(c.answer);
        // A refused answer leaves the prompt waiting, so "1" is sent next to reach a card and let
        // M and 4 finish the script.
        if (c.shown == 0) app.term.line("1");
        app.term.type("m").type("4");
        EXPECT_EQ(app.run(), 0) << c.answer;

        const auto& frames = app.term.frames();
        // The title is frame 0, the prompt is frame 1, and each typed character adds one frame, so
        // the frame after Enter is 2 plus the answer's length: frame 4 for "25".
        const std::size_t next = 2 + std::string(c.answer).size();
        ASSERT_GT(frames.size(), next) << c.answer;
        if (c.shown > 0) {
            EXPECT_EQ(app.term.bells(), 0) << c.answer;
            EXPECT_EQ(shownCard(frames[next]), card(c.shown)) << c.answer;
        } else {
            ASSERT_EQ(app.term.bells(), 1) << c.answer;
            // The bell must come with that same frame, the redrawn prompt.
            EXPECT_EQ(app.term.bellFrames()[0], static_cast<int>(next)) << c.answer;
            // The whole prompt screen again, empty.
            EXPECT_EQ(frames[next], frames[1]) << c.answer;
        }
    }
}

TEST(StartNumberPrompt, WithNoCardsAnyAnswerLeadsBackToTheMainMenu) {
    for (const char* answer : {"", "1"}) {
        AppFixture app;
        // An empty index means zero cards, so the range reads (1 - 0), one byte shorter, and the
        // cursor moves to column 59.
        app.writeIndex("");
        app.term.type("3").line(answer).type("4");
        EXPECT_EQ(app.run(), 0) << answer;
        const auto& frames = app.term.frames();
        const Screen& prompt = frames.at(1);
        EXPECT_EQ(prompt.text(6, 19, 41), " Start with which record number (1 - 0)? ");
        EXPECT_EQ(prompt.cursorCol, 59);
        bool hint = false;
        // Some row from 8 to 21 must carry a hint that mentions Enter.
        for (int row = 8; row <= 21; ++row) hint = hint || prompt.rowText(row).find("Enter") != std::string::npos;
        EXPECT_TRUE(hint);
        EXPECT_TRUE(isTitleScreen(frames.at(2 + std::string(answer).size()))) << answer;
        EXPECT_EQ(app.term.bells(), 0) << answer;
    }
}

TEST(BrowseMenu, NextAndBackStepOneCard) {
    AppFixture app;
    writeCards(app.data.path(), 25);
    // Lower- and upper-case keys both step: from 23, n and N reach 25, then b, B and b go back to
    // 22.
    app.term.type("3").line("23").type("n").type("N").type("b").type("B").type("b").type("m").type("4");
    EXPECT_EQ(app.run(), 0);
    const auto menus = browseMenuFrames(app.term);
    const int expected[] = {23, 24, 25, 24, 23, 22};
    ASSERT_EQ(menus.size(), std::size(expected));
    for (std::size_t i = 0; i < menus.size(); ++i) EXPECT_EQ(shownCard(menus[i]), card(expected[i])) << i;
    EXPECT_EQ(app.term.bells(), 0);
}

TEST(BrowseMenu, BackOnTheFirstCardAndKeysWithoutAUseRingAndAskAgain) {
    AppFixture app;
    writeCards(app.data.path(), 25);
    // B on card 1, x, q and Enter each ring once and redraw the same menu, giving four bells and
    // five identical menu frames.
    app.term.type("3").line("1").type("b").type("x").type("q").key(KeyCode::Enter).type("m").type("4");
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(app.term.bells(), 4);
    const auto menus = browseMenuFrames(app.term);
    ASSERT_EQ(menus.size(), 5u);
    for (const Screen& s : menus) EXPECT_EQ(s, menus[0]);
    EXPECT_EQ(shownCard(menus[0]), card(1));
}

TEST(BrowseMenu, NextOnTheLastCardSaysSoAndGoesToTheMainMenu) {
    AppFixture app;
    writeCards(app.data.path(), 25);
    app.term.type("3").line("25").type("n").type("q").type("4");
    EXPECT_EQ(app.run(), 0);
    // findFrame returns a negative number when no frame has that text on row 6 from column 18.
    const int at = test::findFrame(app.term, 6, 18, " That was the last record.");
    ASSERT_GE(at, 0);
    const auto& frames = app.term.frames();
    ExpectedGrid want;
    want.bar(6, 18, 45, " That was the last record.  Press any key... ", 15, 2);
    EXPECT_EQ(want.diff(frames[static_cast<std::size_t>(at)], 4, 24), "");
    // q answers "Press any key", and the very next frame must be the title screen.
    EXPECT_TRUE(isTitleScreen(frames.at(static_cast<std::size_t>(at) + 1)));
    EXPECT_EQ(app.term.bells(), 0);
}

TEST(BrowseMenu, MenuKeyGoesStraightToTheMainMenu) {
    AppFixture app;
    writeCards(app.data.path(), 25);
    app.term.type("3").line("3").type("m").type("4");
    EXPECT_EQ(app.run(), 0);
    const auto& frames = app.term.frames();
    ASSERT_GE(frames.size(), 5u);  // title, prompt (2 keys), card, title
    EXPECT_EQ(shownCard(frames[3]), card(3));
    EXPECT_TRUE(isTitleScreen(frames[4]));
}

TEST(EditMenu, DrawnOverTheCardAndLeftWithExit) {
    AppFixture app;
    writeCards(app.data.path(), 25);
    // After e, the x and q keys are not offered by the Edit menu; the second e chooses Exit.
    app.term.type("3").line("3").type("e").type("x").type("q").type("e").type("4");
    EXPECT_EQ(app.run(), 0);
    const auto& frames = app.term.frames();
    ASSERT_GE(frames.size(), 8u);
    const Screen& browse = frames[3];
    const Screen& edit = frames[4];

    // The card stays; rows 22 and 23 are cleared and carry the Edit menu.
    for (int row = 1; row <= 21; ++row) EXPECT_EQ(edit.rowText(row), browse.rowText(row)) << row;
    ExpectedGrid want;
    want.bar(22, 5, 33, kEditMenu, 15, 4);
    EXPECT_EQ(want.diff(edit, 22, 24), "");
    EXPECT_EQ(edit.cursorRow, 22);
    EXPECT_EQ(edit.cursorCol, 37);

    // Keys the menu does not offer ring the bell and ask again; E leaves for the main menu.
    EXPECT_EQ(app.term.bells(), 2);
    // Frames 5 and 6 follow the two refused keys and must match the first Edit menu frame.
    for (std::size_t i = 5; i <= 6; ++i) EXPECT_EQ(frames[i], edit) << i;
    EXPECT_TRUE(isTitleScreen(frames[7]));
}

TEST(Browsing, EveryWayOutComesBackToTheMainMenu) {
    struct Case {
        const char* name;
        int cards;
        const char* keys;
    };
    // "\r" is Enter, so with no cards Enter alone at the prompt leads back to the main menu.
    const Case cases[] = {
        {"menu key", 25, "3\rm"},
        {"last record", 25, "25\rnq"},
        {"edit menu exit", 25, "3\ree"},
        {"no cards", 0, "\r"},
    };
    for (const Case& c : cases) {
        AppFixture app;
        writeCards(app.data.path(), c.cards);
        app.term.type("3").type(c.keys).type("4");
        EXPECT_EQ(app.run(), 0) << c.name;
        // No key may be left over, so each path uses exactly its listed keys and then the 4 typed
        // after them.
        EXPECT_EQ(app.term.pendingKeys(), 0u) << c.name;
        EXPECT_EQ(app.term.bells(), 0) << c.name;
        const auto& frames = app.term.frames();
        // The last frame follows the final 4, so the one before it must be the title screen.
        EXPECT_TRUE(isTitleScreen(frames.at(frames.size() - 2))) << c.name;
    }
}

// Calls recordView directly over three cards instead of running the whole program, so the frames
// hold only what the view and the screens called after it draw.
struct SingleView {
    test::TempDir data;
    ScriptedTerminal term;
    Console con{term};
    FixedClock clock{DateTime{2026, 12, 12, 14, 30, 5}};
    Services s{con, clock, data.path(), "121226"};
    RecordIndex index;
    int row;

    explicit SingleView(int r) : row(r) {
        writeCards(data.path(), 3);
        index = loadIndex(data.path());
    }
    // Shows card number row in single-record mode; the Next returned names the following screen,
    // which the test then calls itself.
    Next view() { return recordView(s, index, CurrentRecord{row, ViewMode::SingleRecord}); }
};

TEST(SingleRecordView, MenuThenViewLogQuestion) {
    SingleView v(2);
    // x is refused, m leaves the view for the log question, x and q are refused there, and N
    // answers it.
    v.term.type("x").type("m").type("x").type("q").type("N");
    const Next question = v.view();
    ASSERT_TRUE(std::holds_alternative<go::ViewLogQuestion>(question));
    const auto& at = std::get<go::ViewLogQuestion>(question);
    // The record number travels with the Next as text.
    EXPECT_EQ(at.shown.number, "2");
    EXPECT_TRUE(std::holds_alternative<go::MainMenu>(viewLogQuestion(v.s, at)));

    const auto& frames = v.term.frames();
    ASSERT_EQ(frames.size(), 5u);
    const Screen& menu = frames[0];
    EXPECT_EQ(shownCard(menu), card(2));
    ExpectedGrid want;
    want.bar(22, 5, 27, " [E]dit, [P]rint or [M]enu ", 15, 4);
    EXPECT_EQ(want.diff(menu, 22, 24), "");
    EXPECT_EQ(menu.cursorRow, 22);
    EXPECT_EQ(menu.cursorCol, 31);
    // A wrong key: the bell, and the menu again over the same card.
    EXPECT_EQ(frames[1], menu);

    const Screen& q = frames[2];
    ExpectedGrid log;
    log.bar(6, 19, 43, " Do you wish to view the record log [Y/N]? ", 15, 1);
    EXPECT_EQ(log.diff(q, 4, 24), "");
    EXPECT_EQ(q.cursorRow, 6);
    EXPECT_EQ(q.cursorCol, 61);
    // Keys not offered: the bell and the question again from a fresh header.
    EXPECT_EQ(frames[3], q);
    EXPECT_EQ(frames[4], q);
    // Bells come with frame 1 (the menu redrawn) and with frames 3 and 4 (the question redrawn).
    EXPECT_EQ(v.term.bellFrames(), (std::vector<int>{1, 3, 4}));
}

TEST(SingleRecordView, EditMenuOverTheCardAndExitToTheMainMenu) {
    SingleView v(3);
    // The first e opens the Edit menu, and the second chooses its Exit.
    v.term.type("e").type("e");
    const Next menu = v.view();
    ASSERT_TRUE(std::holds_alternative<go::EditMenu>(menu));
    EXPECT_TRUE(std::holds_alternative<go::MainMenu>(editMenu(v.s, std::get<go::EditMenu>(menu))));
    const auto& frames = v.term.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].text(22, 5, 33), kEditMenu);
    // Row 4, which holds the card's number and name, stays unchanged under the Edit menu.
    EXPECT_EQ(frames[1].rowText(4), frames[0].rowText(4));
    EXPECT_EQ(v.term.bells(), 0);
}

}  // namespace
}  // namespace qcf
