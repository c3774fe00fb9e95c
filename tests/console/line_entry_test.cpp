/*
 * Tests line entry at three levels: parseEntryLine's rules for quoted and unquoted lines,
 * LineEditor's response to single keys, and Console::readLine driven by a ScriptedTerminal. Editor
 * cases reach their starting state only through key presses, so they also depend on Home, Right
 * and Insert behaving as the editing-key table asserts. Console cases paint a marked grey screen
 * with prepare, queue keys on the terminal, then compare the final screen and the recorded frames
 * with utf8Text, utf8Row and allColour. The cursor-shape test shows one frame per key read, frame
 * i being the screen while key i+1 is awaited.
 */
#include "console/line_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/scripted_terminal.h"
#include "support/test_support.h"

namespace qcf {
namespace {

using test::allColour;
using test::utf8Row;
using test::utf8Text;

// ---------------------------------------------------------------------------------------------
// Turning the typed line into a text

TEST(ParseEntryLine, RulesForQuotedAndUnquotedLines) {
    // expected is std::nullopt when the line is refused, and otherwise the text the line yields.
    struct Case {
        const char* name;
        std::string line;
        std::optional<std::string> expected;
    };
    // Example: "\"Smith\"    " gives Smith, because blanks after the closing quote are allowed,
    // while "\"Smith\"son" is refused because letters follow it.
    const std::vector<Case> cases = {
        {"blanks around a name are dropped", "   Smith   ", "Smith"},
        {"blanks inside quotes are kept", "\"   Smith   \"", "   Smith   "},
        {"unquoted comma is refused", "Smith, John", std::nullopt},
        {"comma inside quotes is accepted", "\"Smith, John\"", "Smith, John"},
        {"comma before trailing blanks is refused", "Smith ,  ", std::nullopt},
        {"lone comma is refused", ",", std::nullopt},
        {"quote inside unquoted text stays", "O\"Brien", "O\"Brien"},
        {"quotes not at the start stay", "a\"b\"c", "a\"b\"c"},
        {"letters after closing quote are refused", "\"Smith\"son", std::nullopt},
        {"comma after closing quote is refused", "\"Smith\" ,", std::nullopt},
        {"second quoted text is refused", "\"a\"\"b\"", std::nullopt},
        {"no closing quote gives the rest as typed", "\"Smith, John  ", "Smith, John  "},
        {"blanks after closing quote are accepted", "\"Smith\"    ", "Smith"},
        {"blanks before the opening quote are skipped", "   \"Smith\"", "Smith"},
        {"empty quotes give the empty text", "\"\"", ""},
        {"a lone quote gives the empty text", "\"", ""},
        {"empty line", "", ""},
        {"blanks only", "        ", ""},
        {"leading tab is skipped", "\tSmith", "Smith"},
        {"leading tabs and blanks before a quote", " \t \"x\"", "x"},
        {"inner blanks of unquoted text stay", "  Van  der Berg ", "Van  der Berg"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags any failure with the case's name, and EXPECT_EQ lets the loop go on,
        // so one run reports every failing case.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseEntryLine(c.line), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// The editor's keys

// An editor holding text with the cursor at index cursor, in the given mode.
LineEditor editorWith(const std::string& text, std::size_t cursor, bool insert) {
    // Typing into a fresh editor fills the text, since overwriting at the end appends. Home and
    // cursor presses of Right then place the cursor. With cursor at most text.size() no blank is
    // added, because Right only pads when pressed at the end.
    LineEditor ed;
    // The cast keeps bytes above 127, such as "\x81", from becoming negative chars.
    for (char c : text) ed.press(Key::character(static_cast<unsigned char>(c)));
    ed.press(Key::of(KeyCode::Home));
    for (std::size_t i = 0; i < cursor; ++i) ed.press(Key::of(KeyCode::Right));
    // Insert is pressed last because Right ends insert mode, so an earlier press would be lost.
    if (insert) ed.press(Key::of(KeyCode::Insert));
    return ed;
}

// Named values for the insert flag in the case tables: false is overwrite mode, true is insert
// mode.
constexpr bool kOvr = false;
constexpr bool kIns = true;
using R = LineEditor::Result;

// Each case gives a starting text, cursor and mode, one key, and the result, text, cursor and mode
// expected after it.
TEST(LineEditor, EditingKeys) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t cursor;
        bool insert;
        Key key;
        R result;
        std::string wantText;
        std::size_t wantCursor;
        bool wantInsert;
    };
    // The single character used by every character case.
    const Key x = Key::character('X');
    // Shorthand for a key with no character.
    const auto k = [](KeyCode c) { return Key::of(c); };
    // Tab pads to the next multiple of 8. From "abc" at 3 it adds 5 blanks and lands on 8, and
    // from 8 it goes to 16. In overwrite mode from index 1 of "abcdefghij" it replaces indices 1
    // to 7 and leaves "ij".
    const std::vector<Case> cases = {
        {"char overwrites under cursor", "abc", 1, kOvr, x, R::Continue, "aXc", 2, kOvr},
        {"char overwrite at end appends", "abc", 3, kOvr, x, R::Continue, "abcX", 4, kOvr},
        {"char inserts in insert mode", "abc", 1, kIns, x, R::Continue, "aXbc", 2, kIns},
        {"char inserts at start", "abc", 0, kIns, x, R::Continue, "Xabc", 1, kIns},
        {"backspace deletes left", "abc", 2, kOvr, k(KeyCode::Backspace), R::Continue, "ac", 1, kOvr},
        {"backspace keeps insert mode", "abc", 3, kIns, k(KeyCode::Backspace), R::Continue, "ab", 2,
         kIns},
        {"backspace at start does nothing", "abc", 0, kOvr, k(KeyCode::Backspace), R::Continue,
         "abc", 0, kOvr},
        {"del deletes under cursor", "abc", 1, kOvr, k(KeyCode::Delete), R::Continue, "ac", 1, kOvr},
        {"del keeps insert mode", "abc", 0, kIns, k(KeyCode::Delete), R::Continue, "bc", 0, kIns},
        {"del at end does nothing", "abc", 3, kOvr, k(KeyCode::Delete), R::Continue, "abc", 3, kOvr},
        {"left moves and ends insert", "abc", 2, kIns, k(KeyCode::Left), R::Continue, "abc", 1, kOvr},
        {"left at start stays", "abc", 0, kIns, k(KeyCode::Left), R::Continue, "abc", 0, kOvr},
        {"right moves and ends insert", "abc", 1, kIns, k(KeyCode::Right), R::Continue, "abc", 2,
         kOvr},
        {"right at end adds a blank", "abc", 3, kOvr, k(KeyCode::Right), R::Continue, "abc ", 4, kOvr},
        {"right at end in insert mode adds a blank", "abc", 3, kIns, k(KeyCode::Right), R::Continue,
         "abc ", 4, kOvr},
        {"ctrl+left from inside a word to its start", "one two three", 10, kIns,
         k(KeyCode::CtrlLeft), R::Continue, "one two three", 8, kOvr},
        {"ctrl+left from a word start to the previous word", "one two three", 8, kOvr,
         k(KeyCode::CtrlLeft), R::Continue, "one two three", 4, kOvr},
        {"ctrl+left skips punctuation", "ab, cd", 4, kOvr, k(KeyCode::CtrlLeft), R::Continue,
         "ab, cd", 0, kOvr},
        {"ctrl+left with no word before goes to start", "  ab", 2, kOvr, k(KeyCode::CtrlLeft),
         R::Continue, "  ab", 0, kOvr},
        {"ctrl+left treats digits as word", "no 42x", 6, kOvr, k(KeyCode::CtrlLeft), R::Continue,
         "no 42x", 3, kOvr},
        {"ctrl+right to the next word", "one two three", 1, kIns, k(KeyCode::CtrlRight), R::Continue,
         "one two three", 4, kOvr},
        {"ctrl+right skips punctuation", "one, two", 0, kOvr, k(KeyCode::CtrlRight), R::Continue,
         "one, two", 5, kOvr},
        {"ctrl+right in the last word goes to end", "one two", 5, kOvr, k(KeyCode::CtrlRight),
         R::Continue, "one two", 7, kOvr},
        {"ctrl+right keeps accented letters in the word", "M\x81ller Co", 0, kOvr,
         k(KeyCode::CtrlRight), R::Continue, "M\x81ller Co", 7, kOvr},
        {"home goes to start", "abc", 2, kIns, k(KeyCode::Home), R::Continue, "abc", 0, kOvr},
        {"end goes to end", "abc", 1, kIns, k(KeyCode::End), R::Continue, "abc", 3, kOvr},
        {"ins switches insert on", "abc", 1, kOvr, k(KeyCode::Insert), R::Continue, "abc", 1, kIns},
        {"ins switches insert off", "abc", 1, kIns, k(KeyCode::Insert), R::Continue, "abc", 1, kOvr},
        {"esc erases everything", "abc", 1, kIns, k(KeyCode::Escape), R::Continue, "", 0, kOvr},
        {"ctrl+end erases to the end", "abcdef", 2, kIns, k(KeyCode::CtrlEnd), R::Continue, "ab", 2,
         kOvr},
        {"tab pads to the next multiple of 8", "abc", 3, kOvr, k(KeyCode::Tab), R::Continue,
         "abc     ", 8, kOvr},
        {"tab on a multiple of 8 goes a full stop", "abcdefgh", 8, kOvr, k(KeyCode::Tab),
         R::Continue, "abcdefgh        ", 16, kOvr},
        {"tab overwrites in overwrite mode", "abcdefghij", 1, kOvr, k(KeyCode::Tab), R::Continue,
         "a       ij", 8, kOvr},
        {"tab inserts in insert mode", "abc", 1, kIns, k(KeyCode::Tab), R::Continue, "a       bc", 8,
         kIns},
        {"enter ends the editing", "abc", 1, kOvr, k(KeyCode::Enter), R::Done, "abc", 1, kOvr},
        {"ctrl+c breaks", "abc", 1, kOvr, k(KeyCode::CtrlC), R::Break, "abc", 1, kOvr},
        {"function key is ignored", "abc", 1, kIns, Key{KeyCode::Function, 1}, R::Continue, "abc", 1,
         kIns},
        {"up rings", "abc", 1, kIns, k(KeyCode::Up), R::Bell, "abc", 1, kIns},
        {"down rings", "abc", 1, kOvr, k(KeyCode::Down), R::Bell, "abc", 1, kOvr},
        {"other key rings", "abc", 1, kOvr, k(KeyCode::Other), R::Bell, "abc", 1, kOvr},
    };
    // ASSERT_EQ on the starting state stops the whole test, not just this case, if editorWith
    // failed to set it up, so a bad start is never reported as a bad key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineEditor ed = editorWith(c.text, c.cursor, c.insert);
        ASSERT_EQ(ed.text(), c.text);
        ASSERT_EQ(ed.cursor(), c.cursor);
        ASSERT_EQ(ed.insertMode(), c.insert);
        EXPECT_EQ(ed.press(c.key), c.result);
        EXPECT_EQ(ed.text(), c.wantText);
        EXPECT_EQ(ed.cursor(), c.wantCursor);
        EXPECT_EQ(ed.insertMode(), c.wantInsert);
    }
}

// Every case starts from a text already at kMaxLineLength and checks which keys still act there.
// The cursors of 255 stand for the text's end.
TEST(LineEditor, KeysThatWouldGrowPast255AreRefused) {
    // editorWith types all of these characters, so typing must accept exactly kMaxLineLength of
    // them.
    const std::string full(kMaxLineLength, 'a');
    struct Case {
        const char* name;
        std::size_t cursor;
        bool insert;
        Key key;
        R result;
        std::size_t wantCursor;
    };
    // Tab from 250 would pad to 256 and is refused; tab from 3 overwrites up to 8 inside the text
    // and is accepted.
    const std::vector<Case> cases = {
        {"char appended at the end", 255, kOvr, Key::character('b'), R::Bell, 255},
        {"char inserted in insert mode", 0, kIns, Key::character('b'), R::Bell, 0},
        {"right at the end", 255, kOvr, Key::of(KeyCode::Right), R::Bell, 255},
        {"tab past the end", 250, kOvr, Key::of(KeyCode::Tab), R::Bell, 250},
        {"tab in insert mode", 0, kIns, Key::of(KeyCode::Tab), R::Bell, 0},
        // Overwriting does not lengthen the text, so it goes on working at the limit.
        {"char overwritten inside the text", 3, kOvr, Key::character('b'), R::Continue, 4},
        {"tab overwriting inside the text", 3, kOvr, Key::of(KeyCode::Tab), R::Continue, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineEditor ed = editorWith(full, c.cursor, c.insert);
        EXPECT_EQ(ed.press(c.key), c.result);
        // The length stays at the limit in every case. Only refused keys also leave the text
        // untouched, since an overwrite changes a character.
        EXPECT_EQ(ed.text().size(), kMaxLineLength);
        EXPECT_EQ(ed.cursor(), c.wantCursor);
        // No key here changes the mode, refused or not.
        EXPECT_EQ(ed.insertMode(), c.insert);
        if (c.result == R::Bell) {
            EXPECT_EQ(ed.text(), full);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The entry on the console

// A light grey screen with every row marked "row N....", so moved, blanked and untouched cells
// show; then the entry's colours and position.
void prepare(Console& con, int row, int col) {
    // Every row gets '.' in colour {0, 7} with its "row N" label from column 1, so moved, blanked
    // and untouched cells can be told apart.
    for (int r = 1; r <= Screen::kRows; ++r) {
        const std::string mark = "row " + std::to_string(r);
        con.screen().fill(r, 1, Screen::kCols, '.', Colour{0, 7});
        for (std::size_t i = 0; i < mark.size(); ++i) {
            con.screen().at(r, 1 + static_cast<int>(i)).ch = static_cast<unsigned char>(mark[i]);
        }
    }
    // The entry starts wherever the console's cursor is and uses its current colours, here 15 on
    // 2.
    con.moveTo(row, col);
    con.setColour(15, 2);
}

// A prefix of len cells of an untouched row; resize pads the label with dots or cuts it when len
// is shorter.
std::string marked(int row, int len) {
    std::string s = "row " + std::to_string(row);
    s.resize(static_cast<std::size_t>(len), '.');
    return s;
}

// The ten-cell box shows the entry is not clipped to any box: all fifteen characters are written
// and only they change.
TEST(ReadLine, TypedTextAppearsOverTheScreenInEntryColours) {
    ScriptedTerminal term;
    Console con(term);
    prepare(con, 5, 20);
    con.screen().fill(5, 20, 10, ' ', Colour{15, 2});  // the caller's entry box
    term.line("Smith and Jones");                     // longer than the box

    EXPECT_EQ(con.readLine(), "Smith and Jones");

    const Screen& s = con.screen();
    // Columns 1 to 19 are untouched. The text fills 20 to 34, and column 35 keeps its dot.
    EXPECT_EQ(utf8Text(s, 5, 1, 19), marked(5, 19));
    EXPECT_EQ(utf8Text(s, 5, 20, 16), "Smith and Jones.");
    EXPECT_TRUE(allColour(s, 5, 20, 15, 15, 2));
    // From column 35 the 46 cells to column 80 keep the screen's own colours.
    EXPECT_TRUE(allColour(s, 5, 35, 46, 0, 7));
    // After Enter the cursor waits hidden at column 1 of the row below.
    EXPECT_EQ(s.cursorRow, 6);
    EXPECT_EQ(s.cursorCol, 1);
    EXPECT_EQ(s.cursor, CursorShape::Hidden);

    // Nothing is drawn before the first key: the box is still empty, the cursor at its start.
    const Screen& first = term.frames().front();
    // The first frame is the screen while the first key is awaited, before anything is typed.
    EXPECT_EQ(utf8Text(first, 5, 20, 10), std::string(10, ' '));
    EXPECT_EQ(first.cursorRow, 5);
    EXPECT_EQ(first.cursorCol, 20);
    EXPECT_EQ(first.cursor, CursorShape::Underline);
}

// Each case types "abcdef", then shrinks it. The cells the text gave up must show blanks in entry
// colours while column 26 onward stays as painted. For example three Backspaces leave "abc" with
// columns 23 to 25 blank.
TEST(ReadLine, ShrinkingTextBlanksTheCellsItLeftInEntryColours) {
    struct Case {
        const char* name;
        std::vector<Key> keys;
        std::string result;
    };
    const auto ch = [](char c) { return Key::character(static_cast<unsigned char>(c)); };
    const auto k = [](KeyCode c) { return Key::of(c); };
    const std::vector<Case> cases = {
        {"backspace", {k(KeyCode::Backspace), k(KeyCode::Backspace), k(KeyCode::Backspace)}, "abc"},
        {"esc then new text", {k(KeyCode::Escape), ch('x'), ch('y')}, "xy"},
        {"ctrl+end", {k(KeyCode::Home), k(KeyCode::Right), k(KeyCode::Right), k(KeyCode::CtrlEnd)},
         "ab"},
        {"del inside", {k(KeyCode::Home), k(KeyCode::Delete), k(KeyCode::Delete)}, "cdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTerminal term;
        Console con(term);
        prepare(con, 5, 20);
        // Typing leaves the cursor after the sixth character, so Backspace deletes from the end.
        term.type("abcdef");
        for (const Key& key : c.keys) term.key(key);
        term.key(KeyCode::Enter);

        EXPECT_EQ(con.readLine(), c.result);
        std::string want = c.result;
        // The six cells the text once filled: the result followed by blanks.
        want.resize(6, ' ');
        EXPECT_EQ(utf8Text(con.screen(), 5, 20, 7), want + ".");
        EXPECT_TRUE(allColour(con.screen(), 5, 20, 6, 15, 2));
        EXPECT_TRUE(allColour(con.screen(), 5, 26, 55, 0, 7));
    }
}

// Keys queued for both lines are all there before the first read. The second read must start where
// the first one left the cursor, at column 1 of row 6.
TEST(ReadLine, KeysTypedAheadAreTakenInOrder) {
    ScriptedTerminal term;
    Console con(term);
    prepare(con, 5, 1);
    // Left then X overwrites the 'c' of "sec", giving "seX".
    term.line("first").type("sec").key(KeyCode::Left).type("X").key(KeyCode::Enter);

    EXPECT_EQ(con.readLine(), "first");
    EXPECT_EQ(con.readLine(), "seX");
    EXPECT_EQ(utf8Text(con.screen(), 6, 1, 3), "seX");
    // Row 6 beyond the three typed cells keeps its painted dots, since the entry redraws only what
    // it wrote.
    EXPECT_EQ(utf8Text(con.screen(), 6, 4, 77), marked(6, 80).substr(3));
    // Every queued key was taken, and none of them rang.
    EXPECT_EQ(term.pendingKeys(), 0u);
    EXPECT_EQ(term.bells(), 0);
}

TEST(ReadLine, KeysWithoutUseRingAndFunctionKeysAreIgnored) {
    ScriptedTerminal term;
    Console con(term);
    prepare(con, 5, 1);
    // Function keys pass silently, while Up, Down and Other ring without changing the text.
    term.type("ab")
        .key(KeyCode::Up)
        .key(Key{KeyCode::Function, 1})
        .key(KeyCode::Down)
        .key(Key{KeyCode::Function, 12})
        .key(KeyCode::Other)
        .line("c");

    EXPECT_EQ(con.readLine(), "abc");
    // Up is the third key read, Down the fifth, Other the seventh.
    EXPECT_EQ(term.bellFrames(), (std::vector<int>{3, 5, 7}));
}

// 255 characters fill rows 3, 4 and 5 (240 cells) and 15 cells of row 6. The 'b' is the 256th key
// read, so it alone rings and is dropped.
TEST(ReadLine, A256thCharacterRingsOnceAndIsRefused) {
    ScriptedTerminal term;
    Console con(term);
    prepare(con, 3, 1);
    term.type(std::string(kMaxLineLength, 'a')).type("b").key(KeyCode::Enter);

    EXPECT_EQ(con.readLine(), std::string(kMaxLineLength, 'a'));
    EXPECT_EQ(term.bellFrames(), (std::vector<int>{256}));
    const Screen& s = con.screen();
    for (int r = 3; r <= 5; ++r) EXPECT_EQ(utf8Row(s, r), std::string(80, 'a'));
    EXPECT_EQ(utf8Text(s, 6, 1, 16), std::string(15, 'a') + ".");
    // Enter ends the entry on the row below the text's last row.
    EXPECT_EQ(s.cursorRow, 7);
    EXPECT_EQ(s.cursorCol, 1);
}

// Starting at column 70, eleven characters fill columns 70 to 80 and the other nine go on at
// column 1 of row 6.
TEST(ReadLine, LongTextRunsPastColumn80OntoTheNextRow) {
    ScriptedTerminal term;
    Console con(term);
    prepare(con, 5, 70);
    // Home first: Enter ends the line below the text's last row, not below the cursor.
    term.type("abcdefghijklmnopqrst").key(KeyCode::Home).key(KeyCode::Enter);

    EXPECT_EQ(con.readLine(), "abcdefghijklmnopqrst");
    const Screen& s = con.screen();
    EXPECT_EQ(utf8Text(s, 5, 70, 11), "abcdefghijk");
    EXPECT_EQ(utf8Text(s, 6, 1, 10), "lmnopqrst.");
    EXPECT_TRUE(allColour(s, 6, 1, 9, 15, 2));
    EXPECT_EQ(s.cursorRow, 7);
    EXPECT_EQ(s.cursorCol, 1);
    // After the 11th character the cursor waits at the start of the next row.
    const Screen& wrapped = term.frames().at(11);
    // Frame 11 is the wait for the 12th key. The cursor already sits on the next row rather than
    // past column 80.
    EXPECT_EQ(wrapped.cursorRow, 6);
    EXPECT_EQ(wrapped.cursorCol, 1);
}

// Starting at row 23, column 41, 40 characters fit on row 23 and 80 on row 24. The 121st would
// need row 25, so the screen scrolls and the last 70 land on row 24. Enter on row 24 scrolls
// again, leaving the text on rows 21 to 23.
TEST(ReadLine, LongTextOnTheLastRowsScrollsAndNeverTouchesRow25) {
    ScriptedTerminal term;
    Console con(term);
    prepare(con, 23, 41);
    std::string text;
    // The text cycles through the alphabet, so each cut of it can be checked by position.
    for (int i = 0; i < 190; ++i) text.push_back(static_cast<char>('a' + i % 26));
    term.line(text);

    EXPECT_EQ(con.readLine(), text);
    // One scroll while typing (the 121st character needed row 25), one for the line end on 24.
    const Screen& s = con.screen();
    // After two scrolls, row 1 shows what row 3 was painted with.
    EXPECT_EQ(utf8Text(s, 1, 1, 10), marked(3, 10));
    EXPECT_EQ(utf8Text(s, 21, 1, 40), marked(23, 40));
    EXPECT_EQ(utf8Text(s, 21, 41, 40), text.substr(0, 40));
    EXPECT_EQ(utf8Row(s, 22), text.substr(40, 80));
    EXPECT_EQ(utf8Row(s, 23), text.substr(120) + std::string(10, ' '));
    EXPECT_TRUE(allColour(s, 23, 1, 80, 15, 2));
    EXPECT_EQ(utf8Row(s, 24), std::string(80, ' '));
    // Row 25 is never scrolled or written.
    EXPECT_EQ(utf8Row(s, 25), marked(25, 80));
    EXPECT_EQ(s.cursorRow, 24);
    EXPECT_EQ(s.cursorCol, 1);
}

// The refused text stays where it was typed, over "row 10..." from column 5. The message goes two
// rows below, and the second attempt starts at column 1 of the next row.
TEST(ReadLine, RefusedLineSaysRedoFromStartAndStartsAgainTwoRowsBelow) {
    ScriptedTerminal term;
    Console con(term);
    prepare(con, 10, 5);
    // Insert mode in the refused attempt must not carry over to the next.
    term.type("Smith, John").key(KeyCode::Insert).key(KeyCode::Enter).line("Smith");

    EXPECT_EQ(con.readLine(), "Smith");
    const Screen& s = con.screen();
    EXPECT_EQ(utf8Text(s, 10, 1, 16), "row Smith, John.");
    EXPECT_EQ(utf8Row(s, 11), marked(11, 80));
    EXPECT_EQ(utf8Text(s, 12, 1, 16), "Redo from start.");
    EXPECT_TRUE(allColour(s, 12, 1, 15, 15, 2));
    EXPECT_EQ(utf8Text(s, 13, 1, 5), "Smith");
    EXPECT_EQ(utf8Text(s, 13, 6, 75), marked(13, 80).substr(5));
    EXPECT_EQ(s.cursorRow, 14);
    EXPECT_EQ(s.cursorCol, 1);

    // The second attempt starts empty, in overwrite mode, at column 1 of row 13.
    const Screen& again = term.frames().at(13);
    EXPECT_EQ(utf8Text(again, 13, 1, 6), marked(13, 6));
    EXPECT_EQ(again.cursorRow, 13);
    EXPECT_EQ(again.cursorCol, 1);
    EXPECT_EQ(again.cursor, CursorShape::Underline);
}

// From row 23 the message would fall on row 25, so the screen scrolls twice. Row 1 then shows row
// 3, and later row 4 after Enter's scroll.
TEST(ReadLine, RefusedLineOnRow23ScrollsTheScreenAndLeavesRow25) {
    ScriptedTerminal term;
    Console con(term);
    prepare(con, 23, 1);
    term.line("a,b").line("ok");

    EXPECT_EQ(con.readLine(), "ok");

    // While the second attempt waits: two scrolls put the message on 23, the entry on 24.
    const Screen& again = term.frames().at(4);
    EXPECT_EQ(utf8Text(again, 1, 1, 10), marked(3, 10));
    EXPECT_EQ(utf8Text(again, 21, 1, 4), "a,b ");
    EXPECT_EQ(utf8Text(again, 23, 1, 16), "Redo from start ");
    EXPECT_EQ(again.cursorRow, 24);
    EXPECT_EQ(again.cursorCol, 1);
    EXPECT_EQ(utf8Row(again, 25), marked(25, 80));

    // Enter on row 24 scrolls once more.
    const Screen& s = con.screen();
    EXPECT_EQ(utf8Text(s, 1, 1, 10), marked(4, 10));
    EXPECT_EQ(utf8Text(s, 20, 1, 4), "a,b ");
    EXPECT_EQ(utf8Text(s, 22, 1, 15), "Redo from start");
    EXPECT_EQ(utf8Text(s, 23, 1, 3), "ok ");
    EXPECT_EQ(utf8Row(s, 24), std::string(80, ' '));
    EXPECT_EQ(utf8Row(s, 25), marked(25, 80));
    EXPECT_EQ(s.cursorRow, 24);
}

// The user presses one more key once the keys typed ahead have been thrown away.
class KeyAfterDiscard : public ScriptedTerminal {
public:
    // The base class drops the queued keys, here the "zz" typed after Ctrl+C. The 'q' queued
    // afterwards is the only key left for the break's wait.
    void discardPending() override {
        ScriptedTerminal::discardPending();
        ++discards;
        key(Key::character('q'));
    }
    // How many times the queued keys were thrown away.
    int discards = 0;
};

// Ctrl+C ends readLine with a ProgramExit carrying status 130 and "*Break*", not with a line.
TEST(ReadLine, CtrlCWritesBreakWaitsForAKeyAndEndsTheProgram) {
    KeyAfterDiscard term;
    Console con(term);
    prepare(con, 5, 20);
    term.type("abc").key(KeyCode::CtrlC).type("zz");

    std::optional<int> status;
    try {
        (void)con.readLine();
    } catch (const ProgramExit& e) {
        status = e.status;
        EXPECT_EQ(e.message, "*Break*");
    }
    EXPECT_EQ(status, 130);
    EXPECT_EQ(con.exitMessage(), "*Break*");
    EXPECT_EQ(term.discards, 1);
    // No key is left, so "zz" was dropped and the 'q' was taken as the key the break waited for.
    EXPECT_EQ(term.pendingKeys(), 0u);  // the key after the break was read

    const Screen& wait = term.lastFrame();
    // "*Break*" is written right after the typed text, and the prompt goes at column 1 of the next
    // row.
    EXPECT_EQ(utf8Text(wait, 5, 20, 11), "abc*Break*.");
    EXPECT_EQ(utf8Text(wait, 6, 1, 32), "Hit any key to return to system.");
    EXPECT_EQ(wait.cursor, CursorShape::Hidden);
}

TEST(ReadLine, CursorIsAnUnderlineInOverwriteAndABlockInInsertMode) {
    ScriptedTerminal term;
    Console con(term);
    prepare(con, 5, 10);
    // Left ends insert mode, so the second Insert turns it back on, and End ends it again.
    term.type("a")
        .key(KeyCode::Insert)
        .type("b")
        .key(KeyCode::Left)
        .key(KeyCode::Insert)
        .key(KeyCode::End)
        .key(KeyCode::Enter);

    EXPECT_EQ(con.readLine(), "ab");

    struct Want {
        CursorShape shape;
        int col;
    };
    const std::vector<Want> want = {
        {CursorShape::Underline, 10},  // start
        {CursorShape::Underline, 11},  // after a
        {CursorShape::Block, 11},      // after Ins
        {CursorShape::Block, 12},      // after b
        {CursorShape::Underline, 11},  // after Left
        {CursorShape::Block, 11},      // after Ins
        {CursorShape::Underline, 12},  // after End
    };
    // One frame for each key read, Enter included: seven keys, seven frames.
    ASSERT_EQ(term.frames().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(term.frames()[i].cursor, want[i].shape);
        EXPECT_EQ(term.frames()[i].cursorRow, 5);
        EXPECT_EQ(term.frames()[i].cursorCol, want[i].col);
    }
    // When the entry ends, the cursor is hidden whatever its shape was.
    EXPECT_EQ(con.screen().cursor, CursorShape::Hidden);
}

}  // namespace
}  // namespace qcf
