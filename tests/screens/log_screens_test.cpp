// A card's log: the frame, the viewer's pages, the missing-log question and the log entry form.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app_fixture.h"
#include "card_fixtures.h"
#include "print/record_printout.h"
#include "screens/card_display.h"
#include "screens/screens.h"

namespace qcf {
namespace {

using test::AppFixture;
using test::ExpectedGrid;
using test::findFrame;
using test::isTitleScreen;
using test::readBytes;
using test::recordLine;

constexpr const char* kMore = " More log entries on file. Press any key. ";
constexpr const char* kDone = " Press Any Key to Continue... ";

// Cards 1..3; card 2 is Smith, Ann of Acme.
void writeCards(AppFixture& app) {
    // Card 1 comes from the index helper; cards 2 and 3 are added as raw records, so the index
    // holds three entries and each has its own QCF<n>.DAT card file.
    app.writeIndex(test::indexOf(1) + recordLine({"2", "Smith", "Ann", "Acme"}) +
                   recordLine({"3", "Last3", "First3", "Co3"}));
    for (int i : {1, 3}) {
        test::writeBytes(app.data / ("QCF" + std::to_string(i) + ".DAT"), recordLine(test::plainCard(i)));
    }
    std::vector<std::string> card = test::plainCard(2);
    // The first three items of a card are last name, first name and company, matching what the
    // head of the frame shows for card 2.
    card[0] = "Smith", card[1] = "Ann", card[2] = "Acme";
    test::writeBytes(app.data / "QCF2.DAT", recordLine(card));
}

// The minute digit is i % 10, so entry 10 reads "10:00" like entry 0 would; tests rebuild the same
// text with the same expression rather than assuming unique stamps.
std::string logOf(int entries) {
    std::string bytes;
    for (int i = 1; i <= entries; ++i) {
        // Each entry is one record of two items: the stamped first line and a second line.
        bytes += recordLine({"01/02/26 - 10:0" + std::to_string(i % 10) + ": entry " + std::to_string(i),
                             "second " + std::to_string(i)});
    }
    return bytes;
}

// Keys from the main menu to the log viewer of card 2.
void toViewer(ScriptedTerminal& t) { t.type("1").type("l").line("smith").type("v").line("2").type("m").type("y"); }

// The frame with `boxes` empty entry boxes under the head of card 2.
ExpectedGrid frame(int boxes) {
    // Row 4 carries the record number and name, row 6 the company; both fields are blanked green
    // before their text is written over them.
    ExpectedGrid g;
    g.bar(4, 5, 21, " RECORD NUMBER");
    g.text(4, 20, "   2 ", 15, 2);
    g.bar(4, 30, 37, " NAME");
    g.greenBlanks(4, 36, 30);
    g.text(4, 36, " Smith, Ann", 15, 2);
    g.bar(6, 5, 62, " COMPANY");
    g.greenBlanks(6, 14, 52);
    g.text(6, 15, "Acme", 15, 2);
    for (int k = 0; k < boxes; ++k) {
        // Boxes start at row 8 and repeat every three rows: two text rows and a shadow row, so
        // four boxes use rows 8 to 19.
        const int a = 8 + 3 * k;
        for (int row : {a, a + 1}) {
            g.text(row, 5, std::string(70, ' '), 15, 1);
            g.greenBlanks(row, 6, 68);
        }
        // The right-hand shadow is a lower half block on the first row and a full block on the
        // second, with upper halves along the row beneath.
        g.text(a, 75, std::string(1, glyph::kLowerHalf), 0, 7);
        g.text(a + 1, 75, std::string(1, glyph::kFullBlock), 0, 7);
        g.text(a + 2, 6, std::string(70, glyph::kUpperHalf), 0, 7);
    }
    return g;
}

// The viewer shows four entries per page, oldest first; the footer says more are on file on every
// page but the last.
TEST(LogViewer, PagesOfFourOldestFirst) {
    struct Case {
        int entries;
        std::vector<int> perPage;  // entries shown on each page
    };
    // Zero entries still give one page with no entries, and nine entries give 4, 4 and 1.
    const Case cases[] = {{0, {0}}, {4, {4}}, {5, {4, 1}}, {9, {4, 4, 1}}};
    for (const Case& c : cases) {
        AppFixture app;
        writeCards(app);
        test::writeBytes(app.data / "QCFRL2.DAT", logOf(c.entries));
        toViewer(app.term);
        // One key per page to move on, then "4" to leave from the main menu.
        for (std::size_t p = 0; p < c.perPage.size(); ++p) app.term.type("x");
        app.term.type("4");
        EXPECT_EQ(app.run(), 0) << c.entries;
        EXPECT_EQ(app.term.bells(), 0) << c.entries;

        const auto& frames = app.term.frames();
        // Each footer is searched from the frame after the previous page, so pages are matched in
        // order; -1 makes the first search start at frame 0.
        int at = -1;
        int shown = 0;
        for (std::size_t p = 0; p < c.perPage.size(); ++p) {
            const bool last = p + 1 == c.perPage.size();
            at = findFrame(app.term, 22, 2, last ? kDone : kMore, at + 1);
            ASSERT_GE(at, 0) << c.entries << " page " << p;
            const Screen& page = frames[static_cast<std::size_t>(at)];
            // Every page draws all four boxes, even when fewer entries remain.
            ExpectedGrid want = frame(4);
            for (int k = 0; k < c.perPage[p]; ++k) {
                // The count runs across pages, so the first box on page 2 shows entry 5.
                ++shown;
                const std::string n = std::to_string(shown);
                want.text(8 + 3 * k, 7, "01/02/26 - 10:0" + std::to_string(shown % 10) + ": entry " + n, 15, 2);
                want.text(9 + 3 * k, 7, "second " + n, 15, 2);
            }
            // The bar is exactly as wide as the footer text.
            want.bar(22, 2, static_cast<int>(std::string(last ? kDone : kMore).size()), last ? kDone : kMore, 15, 5);
            EXPECT_EQ(want.diff(page, 4, 24), "") << c.entries << " page " << p;
        }
        EXPECT_EQ(shown, c.entries);
        // The key after the last page leads straight back to the title screen.
        EXPECT_TRUE(isTitleScreen(frames[static_cast<std::size_t>(at) + 1])) << c.entries;
    }
}

// The record number is right aligned in four cells plus a trailing space, and the name reads "
// last, first" with the comma kept when either part is empty.
TEST(LogFrame, NumberAndNameField) {
    struct Case {
        const char* number;
        const char* last;
        const char* first;
        const char* shownNumber;  // columns 20-24
        const char* shownName;    // from column 36
    };
    // "750" shows as " 750 " and with both names empty the field holds only blanks.
    const Case cases[] = {
        {"7", "Smith", "Ann", "   7 ", " Smith, Ann"},
        {"42", "Smith", "", "  42 ", " Smith, "},
        {"750", "", "", " 750 ", ""},
        {"7", "", "Ann", "   7 ", " , Ann"},
    };
    for (const Case& c : cases) {
        AppFixture app;
        app.writeIndex(recordLine({c.number, c.last, c.first, "Acme"}));
        std::vector<std::string> card = test::plainCard(1);
        card[0] = c.last, card[1] = c.first, card[2] = "Acme";
        // Card and log files are named after the record number, so each case writes its own pair.
        test::writeBytes(app.data / ("QCF" + std::string(c.number) + ".DAT"), recordLine(card));
        test::writeBytes(app.data / ("QCFRL" + std::string(c.number) + ".DAT"), logOf(1));
        app.term.type("1").type("c").line("acme").type("v").line("1").type("m").type("y").type("x").type("4");
        EXPECT_EQ(app.run(), 0) << c.number;
        const int at = findFrame(app.term, 22, 2, kDone);
        ASSERT_GE(at, 0) << c.number;
        const Screen& f = app.term.frames()[static_cast<std::size_t>(at)];
        EXPECT_EQ(f.text(4, 20, 5), c.shownNumber) << c.number;
        std::string name = c.shownName;
        // The name field is 30 cells, so the expected text is padded with blanks to that width.
        name.resize(30, ' ');
        EXPECT_EQ(f.text(4, 36, 30), name) << c.number;
        EXPECT_TRUE(test::allColour(f, 4, 36, 30, 15, 2)) << c.number;
    }
}

// What the viewer makes of logs that this program would not write: each is shown or told,
// never cut short without a word, and nothing is written.
TEST(LogViewer, LogsThisProgramWouldNotWrite) {
    const std::string longLine(80, 'L');
    struct Case {
        const char* name;
        std::string log;
        std::vector<std::string> rows8and9;  // what the first box shows
        const char* notice;                  // or the notice instead
    };
    // Missing final line ends, bare LF line ends and raw control bytes are all accepted and shown
    // as stored; only an odd count of items makes the log unreadable.
    const Case cases[] = {
        {"no final line end", "\"a\",\"b\"", {"a", "b"}, nullptr},
        {"bare LF", "\"a\",\"b\"\n\"c\",\"d\"\n", {"a", "b"}, nullptr},
        {"control bytes", std::string("\"a\x01\x1b\",\"\x7f\"\r\n"), {"a\x01\x1b", "\x7f"}, nullptr},
        {"odd number of items", "\"a\",\"b\"\r\n\"c\"\r\n", {}, " The log QCFRL2.DAT cannot be read"},
    };
    for (const Case& c : cases) {
        AppFixture app;
        writeCards(app);
        test::writeBytes(app.data / "QCFRL2.DAT", c.log);
        toViewer(app.term);
        app.term.type("x").type("4");
        EXPECT_EQ(app.run(), 0) << c.name;
        // Viewing never rewrites the log, whatever it holds.
        EXPECT_EQ(readBytes(app.data / "QCFRL2.DAT"), c.log) << c.name;
        if (c.notice != nullptr) {
            // The notice replaces the viewer, so there is no page to check.
            EXPECT_GE(findFrame(app.term, 20, 2, c.notice), 0) << c.name;
            continue;
        }
        const int at = findFrame(app.term, 22, 2, kDone);
        ASSERT_GE(at, 0) << c.name;
        const Screen& f = app.term.frames()[static_cast<std::size_t>(at)];
        // Only as many cells as the expected text are compared.
        EXPECT_EQ(f.text(8, 7, static_cast<int>(c.rows8and9[0].size())), c.rows8and9[0]) << c.name;
        EXPECT_EQ(f.text(9, 7, static_cast<int>(c.rows8and9[1].size())), c.rows8and9[1]) << c.name;
    }
}

// A first line that does not fit in the rest of its row starts on the next row, whole.
TEST(LogViewer, ALongFirstLineStartsOnTheNextRow) {
    AppFixture app;
    writeCards(app);
    // 75 characters cannot fit after column 7 on row 8, so row 8 stays blank and the line is
    // written from column 1 of row 9.
    const std::string line(75, 'x');
    test::writeBytes(app.data / "QCFRL2.DAT", recordLine({line, "second"}));
    toViewer(app.term);
    app.term.type("x").type("4");
    EXPECT_EQ(app.run(), 0);
    const int at = findFrame(app.term, 22, 2, kDone);
    ASSERT_GE(at, 0);
    const Screen& f = app.term.frames()[static_cast<std::size_t>(at)];
    // The blank run spans columns 7 to 74 of the first box row.
    EXPECT_EQ(f.text(8, 7, 68), std::string(68, ' '));
    // The whole line from column 1; the second line is then written at its own place over it.
    EXPECT_EQ(f.text(9, 1, 6) + f.text(9, 13, 63), line.substr(0, 69));
    EXPECT_EQ(f.text(9, 7, 6), "second");
}

// More entries than a table of 750 would hold: every one is shown, page after page.
TEST(LogViewer, AllOfALogPast750Entries) {
    AppFixture app;
    writeCards(app);
    std::string log;
    // Entries have an empty second line, so each box shows only "e<n>".
    for (int i = 1; i <= 751; ++i) log += recordLine({"e" + std::to_string(i), ""});
    test::writeBytes(app.data / "QCFRL2.DAT", log);
    toViewer(app.term);
    // 188 keys: 187 full pages plus the last one.
    for (int page = 0; page < 188; ++page) app.term.type("x");
    app.term.type("4");
    EXPECT_EQ(app.run(), 0);
    const int last = findFrame(app.term, 22, 2, kDone);
    ASSERT_GE(last, 0);
    // 751 = 187 pages of four and a last page of three.
    EXPECT_EQ(app.term.frames()[static_cast<std::size_t>(last)].text(8, 7, 5), "e749 ");
    EXPECT_EQ(app.term.frames()[static_cast<std::size_t>(last)].text(14, 7, 5), "e751 ");
    // All keys were used, so exactly 188 pages appeared before "4" reached the main menu.
    EXPECT_EQ(app.term.pendingKeys(), 0u);
}

TEST(LogStamp, EighteenCharacters) {
    // Two-digit month, day and year, 24-hour time, seconds dropped, then ": ", 18 characters in
    // all.
    EXPECT_EQ(logStamp(DateTime{1994, 3, 14, 9, 5, 59}), "03/14/94 - 09:05: ");
    EXPECT_EQ(logStamp(DateTime{2026, 12, 12, 23, 59, 0}), "12/12/26 - 23:59: ");
}

TEST(LogViewer, MissingLogAsksWithoutTheBellAndYLeadsToTheEntry) {
    AppFixture app;
    writeCards(app);
    toViewer(app.term);
    // With no QCFRL2.DAT the question appears; "x" is not an answer and leaves it as it is, and
    // "n" returns to the title screen.
    app.term.type("x").type("n");
    toViewer(app.term);
    // The second pass answers "y" and goes on to the entry form, whose two lines are typed here.
    app.term.type("y").line("first").line("second").type("4");
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(app.term.bells(), 0);

    const int q = findFrame(app.term, 6, 28, " No log for this record! ");
    ASSERT_GE(q, 0);
    const auto& frames = app.term.frames();
    ExpectedGrid want;
    want.bar(6, 28, 25, " No log for this record! ", 15, 4);
    want.bar(8, 23, 34, " Do you wish to create one [Y/N]? ", 15, 2);
    EXPECT_EQ(want.diff(frames[static_cast<std::size_t>(q)], 4, 24), "");
    // The cursor waits right after the question, which ends at column 56.
    EXPECT_EQ(frames[static_cast<std::size_t>(q)].cursorCol, 56);
    // The wrong key redraws the same question without a change and, as bells() shows, without the
    // bell.
    EXPECT_EQ(frames[static_cast<std::size_t>(q) + 1], frames[static_cast<std::size_t>(q)]);
    EXPECT_TRUE(isTitleScreen(frames[static_cast<std::size_t>(q) + 2]));

    // The fixture's clock gives the stamp; the new log holds just this one entry.
    EXPECT_EQ(readBytes(app.data / "QCFRL2.DAT"), recordLine({"12/12/26 - 14:30: first", "second"}));
}

TEST(LogEntryForm, StampAndEntryFromEveryWayIn) {
    struct Case {
        const char* name;
        const char* keys;  // from the main menu to the form
        const char* file;
    };
    // The edit menu appends to card 2's existing log; a new record gets number 4 and a log that
    // did not exist before.
    const Case cases[] = {
        {"edit menu", "32\rel", "QCFRL2.DAT"},
        {"new record", "2\r\rNew Co\r\r\r\r\r\r\r\r\r\r\r\rxy", "QCFRL4.DAT"},
    };
    for (const Case& c : cases) {
        AppFixture app;
        writeCards(app);
        test::writeBytes(app.data / "QCFRL2.DAT", logOf(1));
        const std::string before = readBytes(app.data / "QCFRL2.DAT");
        app.term.type(c.keys).line("Called and left word").line("").type("4");
        int status = -1;
        EXPECT_NO_THROW(status = app.run()) << c.name;
        EXPECT_EQ(status, 0) << c.name;
        const std::string entry = recordLine({"12/12/26 - 14:30: Called and left word", ""});
        // Only QCFRL2.DAT had contents before the entry; QCFRL4.DAT starts empty.
        const std::string old = std::string(c.file) == "QCFRL2.DAT" ? before : "";
        EXPECT_EQ(readBytes(app.data / c.file), old + entry) << c.name;

        const int form = findFrame(app.term, 8, 7, "12/12/26 - 14:30: ");
        ASSERT_GE(form, 0) << c.name;
        const Screen& f = app.term.frames()[static_cast<std::size_t>(form)];
        EXPECT_EQ(f.cursorRow, 8) << c.name;
        // The stamp starts at column 7 and is 18 characters long, so typing starts at 7 + 18 = 25.
        EXPECT_EQ(f.cursorCol, 25) << c.name;
        if (std::string(c.name) == "edit menu") {
            // Only one entry box is drawn for the form, with the stamp already in it.
            ExpectedGrid want = frame(1);
            want.text(8, 7, "12/12/26 - 14:30: ", 15, 2);
            EXPECT_EQ(want.diff(f, 4, 24), "") << c.name;
        }
    }
}

TEST(LogEntryForm, EnterOnBothLinesStoresTheStampAlone) {
    AppFixture app;
    writeCards(app);
    app.term.type("32\rel").line("").line("").type("4");
    EXPECT_EQ(app.run(), 0);
    // Two empty lines still store an entry: the stamp with its trailing blank and an empty second
    // line.
    EXPECT_EQ(readBytes(app.data / "QCFRL2.DAT"), recordLine({"12/12/26 - 14:30: ", ""}));
}

TEST(LogFailures, ADamagedLogIsToldAndAFailedAppendIsNotLostSilently) {
    AppFixture app;
    writeCards(app);
    // One item only: the entry's second line is missing.
    test::writeBytes(app.data / "QCFRL2.DAT", "\"01/02/26 - 10:00: half\"\r\n");
    // A directory where card 3's log should be makes the append fail.
    std::filesystem::create_directory(app.data / "QCFRL3.DAT");
    toViewer(app.term);
    app.term.type("x");
    app.term.type("3").line("3").type("e").type("l").line("lost?").line("").type("x").type("4");
    EXPECT_EQ(app.run(), 0);
    EXPECT_GE(findFrame(app.term, 20, 2, " The log QCFRL2.DAT cannot be read"), 0);
    EXPECT_GE(findFrame(app.term, 20, 2, " The entry was not saved"), 0);
    // Neither the damaged log nor the directory is changed by the viewer or the failed entry.
    EXPECT_EQ(readBytes(app.data / "QCFRL2.DAT"), "\"01/02/26 - 10:00: half\"\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(app.data / "QCFRL3.DAT"));
}

// A log cut short inside its last entry still shows every whole entry before the cut, over
// its pages, with the damage said on the last one.
TEST(LogFailures, ALogCutShortShowsTheWholeEntriesBeforeTheCut) {
    AppFixture app;
    writeCards(app);
    std::string bytes;
    // Five whole entries, followed by a sixth whose first item has no closing quote or line end.
    for (int i = 1; i <= 5; ++i) bytes += recordLine({"01/0" + std::to_string(i) + "/26 - 10:00: call", "note"});
    test::writeBytes(app.data / "QCFRL2.DAT", bytes + "\"01/06/26 - 10:00: cut");
    toViewer(app.term);
    // Two pages, one key each, then exit.
    app.term.type("x").type("x").type("4");
    EXPECT_EQ(app.run(), 0);

    const int first = findFrame(app.term, 22, 2, " More log entries on file. Press any key. ");
    ASSERT_GE(first, 0);
    const int last = findFrame(app.term, 22, 2, " Press Any Key to Continue... ", first);
    ASSERT_GE(last, 0);
    const Screen& page1 = app.term.frames()[static_cast<std::size_t>(first)];
    const Screen& page2 = app.term.frames()[static_cast<std::size_t>(last)];
    EXPECT_EQ(page1.text(8, 7, 23), "01/01/26 - 10:00: call ");
    // Row 17 is the fourth box, so page 1 holds entries 1 to 4 and row 20 stays clear of any
    // notice there.
    EXPECT_EQ(page1.text(17, 7, 23), "01/04/26 - 10:00: call ");
    EXPECT_EQ(page1.text(20, 2, 10), std::string(10, ' '));
    EXPECT_EQ(page2.text(8, 7, 23), "01/05/26 - 10:00: call ");
    EXPECT_EQ(page2.text(9, 7, 5), "note ");
    // The second box of page 2 is empty: the cut entry is not shown.
    EXPECT_EQ(page2.text(11, 7, 10), std::string(10, ' '));
    EXPECT_EQ(page2.text(20, 2, 61),
              " The log QCFRL2.DAT cannot be read: Input past end of file. " + std::string(1, glyph::kLowerHalf));
    EXPECT_EQ(readBytes(app.data / "QCFRL2.DAT"), bytes + "\"01/06/26 - 10:00: cut");
}

// The printout of a card whose log is cut short carries the whole entries before the cut, and
// the screen says the rest could not be read.
TEST(LogFailures, ALogCutShortPrintsTheWholeEntriesBeforeTheCut) {
    AppFixture app;
    writeCards(app);
    const std::vector<LogEntry> whole = {{"01/01/26 - 10:00: one", "two"}, {"01/02/26 - 10:00: three", "four"}};
    std::string bytes;
    for (const LogEntry& e : whole) bytes += recordLine({e.firstLine, e.secondLine});
    // The third record has one item only, so it is not part of the printout.
    test::writeBytes(app.data / "QCFRL2.DAT", bytes + "\"01/03/26 - 10:00: cut\"\r\n");
    app.term.type("32\rpxx4");
    EXPECT_EQ(app.run(), 0);

    // One printed page for the card.
    ASSERT_EQ(app.printer.pages.size(), 1u);
    ContactRecord shown = readCardFile(app.data.path(), "2");
    applyPlaceholders(shown);
    // The expected page is built from the card as read and given placeholders, with only the two
    // whole entries.
    EXPECT_EQ(app.printer.pages[0], recordPrintout("2", shown, whole));
    EXPECT_GE(findFrame(app.term, 18, 11, " The log could not be read (Input past end of file). "), 0);
}

// A FIFO in a log's place would hold the viewer and the entry form for ever, waiting for a
// writer or a reader: both say what it is at once, and it stays as it was.
TEST(LogFailures, AFifoInTheLogsPlaceIsRefusedAtOnce) {
    AppFixture app;
    writeCards(app);
    // A FIFO would block an open until the other end appeared, so it must be refused before
    // opening for reading or writing.
    ASSERT_EQ(::mkfifo((app.data / "QCFRL2.DAT").c_str(), 0600), 0);
    toViewer(app.term);
    app.term.type("x");
    app.term.type("3").line("2").type("e").type("l").line("lost?").line("").type("x").type("4");
    EXPECT_EQ(app.run(), 0);
    // The viewer and the entry form each report it as not a regular file.
    EXPECT_GE(findFrame(app.term, 20, 2, " The log cannot be read: Cannot open QCFRL2.DAT: Not a regular file. "), 0);
    EXPECT_GE(findFrame(app.term, 20, 2, " The entry was not saved: Cannot open QCFRL2.DAT: Not a regular file. "), 0);
    // The FIFO is still there, neither removed nor replaced by a file.
    EXPECT_EQ(std::filesystem::status(app.data / "QCFRL2.DAT").type(), std::filesystem::file_type::fifo);
}

}  // namespace
}  // namespace qcf
