// Key 2: the new-record form, its review screen, the files it writes and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "app_fixture.h"
#include "card_fixtures.h"
#include "screens/card_display.h"
#include "screens/screens.h"
#include "store/card_file.h"

namespace qcf {
namespace {

using test::AppFixture;
using test::ExpectedGrid;
using test::findFrame;
using test::layoutOf;
using test::readBytes;
using test::recordLine;

// What the user types into the form, field by field. A "\r" inside a text ends the line there
// and starts the next attempt at the same field.
struct Typed {
    std::string first;
    // Defaults to a last name so that Typed{} is a card the form accepts; the refusal test for
    // all-empty names types its own three empty lines before using Typed{}.
    std::string last = "Smith";
    std::string company;
    std::string address;
    std::string city;
    std::string state;
    std::string zip;
    std::string business;
    std::string home;
    std::string fax;
    std::string lastContact;
    std::string flag;
    std::optional<std::string> flagDate;  // typed only when the test expects the question
    std::string remarks;
    std::string title;
};

// Each text goes in as one typed line, in the order the form asks for its entries; the flag date
// is sent only when set, so a case that leaves it unset also claims the form will skip that
// question, and a wrong claim shifts remarks and title onto the wrong entries.
void typeCard(ScriptedTerminal& t, const Typed& c) {
    for (const std::string* s : {&c.first, &c.last, &c.company, &c.address, &c.city, &c.state,
                                 &c.zip, &c.business, &c.home, &c.fax, &c.lastContact, &c.flag}) {
        t.line(*s);
    }
    if (c.flagDate) t.line(*c.flagDate);
    t.line(c.remarks).line(c.title);
}

// Main menu key 2, the card, a key after the review, N at the log question, and exit.
void addCard(ScriptedTerminal& t, const Typed& c) {
    t.type("2");
    typeCard(t, c);
    // A missing question would leave one of these keys unread, and an extra one would run the
    // script out and throw ScriptExhausted, so tests that use addCard and expect a return of 0
    // also check how many questions follow the form.
    t.type("x").type("n").type("4");
}

// Index of the first frame with the review's bar at row 21, column 50; the tests treat a negative
// result as no review shown.
int reviewFrame(const ScriptedTerminal& t) { return findFrame(t, 21, 50, " Press any key. "); }

// Only the menu key is scripted, so the run throws at the form's first key read, and frame 1 is
// the form as first drawn; rows 4 to 24 are compared cell by cell.
TEST(NewRecordForm, EmptyFormCellByCell) {
    AppFixture app;
    app.writeIndex("");
    app.term.type("2");
    EXPECT_THROW(app.run(), ScriptExhausted);
    const Screen& s = app.term.frames().at(1);

    ExpectedGrid want;
    for (const auto& f : test::kLayout) want.emptyField(5, f, true);
    // The original record date is already on the empty form, at row 15, column 53.
    want.text(15, 53, "12/12/26", 15, 2);
    EXPECT_EQ(want.diff(s, 4, 24), "");
    // The cursor starts on the first entry, the first name.
    EXPECT_EQ(s.cursorRow, 5);
    EXPECT_EQ(s.cursorCol, 18);
    EXPECT_EQ(s.cursor, CursorShape::Underline);
}

TEST(NewRecordForm, EntriesAreReadAtTheirCursorsInFormOrder) {
    AppFixture app;
    app.writeIndex("");
    // One character for each entry, so every entry takes two key reads.
    addCard(app.term, Typed{"a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "y", "a", "a", "a"});
    EXPECT_EQ(app.run(), 0);
    const char* order[] = {"first name", "last name", "company", "address", "city",
                           "state", "zip", "business phone", "home phone", "fax",
                           "last contact date", "flag", "flag date", "remarks", "title"};
    const auto& frames = app.term.frames();
    // Each entry adds two frames, the wait before its key and the one after it, following frame 0,
    // so fifteen entries need at least 31 frames.
    ASSERT_GE(frames.size(), 2 * std::size(order) + 1);
    for (std::size_t i = 0; i < std::size(order); ++i) {
        const auto& f = layoutOf(order[i]);
        // Frame 1 + 2i is the wait for entry i; frame 2 + 2i shows its typed character in place.
        const Screen& start = frames[1 + 2 * i];
        EXPECT_EQ(start.cursorRow, 5 + f.dRow) << order[i];
        EXPECT_EQ(start.cursorCol, f.valueCol) << order[i];
        const Cell typed = frames[2 + 2 * i].at(5 + f.dRow, f.valueCol);
        // Entry 11 in the order is the flag, the only one typed as 'y'.
        EXPECT_EQ(typed.ch, i == 11 ? 'y' : 'a') << order[i];
        EXPECT_EQ(typed.colour, (Colour{15, 2})) << order[i];
    }
}

TEST(NewRecordForm, ReviewShowsTheCardAndTheFilesHoldItExactly) {
    AppFixture app;
    // Two index rows already exist, so the new card takes number 3 and its file is QCF3.DAT.
    app.writeIndex(test::indexOf(2));
    // Lower-case names, city and state show the stored rules: the first letter of first name, last
    // name, company and city is raised, the state is all capitals, and the zip gains "-0000".
    Typed c{"ann", "smith", "acme tools", "12 Main St", "springfield", "il", "62701",
            "217-555-0101", "217-555-0102", "217-555-0103", "12/10/93", "y", "01-02-94",
            "Met at the fair", "buyer"};
    addCard(app.term, c);
    EXPECT_EQ(app.run(), 0);

    const int at = reviewFrame(app.term);
    ASSERT_GE(at, 0);
    ExpectedGrid want;
    // The name box reads last name, comma, first name.
    want.card(5, "   3 ", " Smith, Ann",
              {{"company", "Acme tools"},
               {"address", "12 Main St"},
               {"city", "Springfield"},
               {"state", "IL"},
               {"zip", "62701-0000"},
               {"business phone", "217-555-0101"},
               {"home phone", "217-555-0102"},
               {"fax", "217-555-0103"},
               {"original record date", "12/12/26"},
               {"last contact date", "12/10/93"},
               {"flag", "Y"},
               {"flag date", "01/02/94"},
               {"remarks", "Met at the fair"},
               {"title", "buyer"}});
    want.bar(21, 50, 16, " Press any key. ", 15, 4);
    EXPECT_EQ(want.diff(app.term.frames()[static_cast<std::size_t>(at)], 4, 24), "");

    // The index gains one row holding the number, last name, first name and company.
    EXPECT_EQ(readBytes(app.data / "QCF.DAT"),
              test::indexOf(2) + recordLine({"3", "Smith", "Ann", "Acme tools"}));
    // In the card file both dates lose their separators, "12/10/93" becoming "121093" and
    // "01-02-94" becoming "010294", and the original record date follows the flag date.
    EXPECT_EQ(readBytes(app.data / "QCF3.DAT"),
              recordLine({"Smith", "Ann", "Acme tools", "12 Main St", "Springfield", "IL",
                          "62701-0000", "217-555-0101", "217-555-0102", "217-555-0103", "121093",
                          "Y", "010294", "121226", "Met at the fair", "buyer"}));
}

// The review fills empty entries with placeholders, but the files keep them empty, except the zip,
// the flag and the flag date, which are stored as "00000-0000", "N" and "000000".
TEST(NewRecordForm, EmptyFieldsShowPlaceholdersThatAreNotStored) {
    AppFixture app;
    app.writeIndex(test::indexOf(2));
    addCard(app.term, Typed{});  // only the last name
    EXPECT_EQ(app.run(), 0);

    const int at = reviewFrame(app.term);
    ASSERT_GE(at, 0);
    ExpectedGrid want;
    want.card(5, "   3 ", " Smith, ",
              {{"address", "No address on file."},
               {"zip", "00000-0000"},
               {"business phone", "000-000-0000"},
               {"home phone", "000-000-0000"},
               {"fax", "000-000-0000"},
               {"original record date", "12/12/26"},
               {"last contact date", "00/00/00"},
               {"flag", "N"},
               {"flag date", "00/00/00"},
               {"remarks", "None."}});
    want.bar(21, 50, 16, " Press any key. ", 15, 4);
    EXPECT_EQ(want.diff(app.term.frames()[static_cast<std::size_t>(at)], 4, 24), "");

    EXPECT_EQ(readBytes(app.data / "QCF.DAT"),
              test::indexOf(2) + "\"3\",\"Smith\",\"\",\"\"\r\n");
    EXPECT_EQ(readBytes(app.data / "QCF3.DAT"),
              "\"Smith\",\"\",\"\",\"\",\"\",\"\",\"00000-0000\",\"\",\"\",\"\",\"\",\"N\","
              "\"000000\",\"121226\",\"\",\"\"\r\n");
    // Only the new card's file is written; the file of an older row is not created.
    EXPECT_FALSE(std::filesystem::exists(app.data / "QCF1.DAT"));
}

// The new number is one more than the index's row count and sits right-aligned in five cells
// ending in a space, as 99 rows giving " 100 ".
TEST(NewRecordForm, RecordNumberIsRightAlignedInFiveCells) {
    struct Case {
        int rows;
        const char* shown;
    };
    for (const Case& c : {Case{7, "   8 "}, Case{9, "  10 "}, Case{99, " 100 "}}) {
        AppFixture app;
        app.writeIndex(test::indexOf(c.rows));
        addCard(app.term, Typed{});
        EXPECT_EQ(app.run(), 0);
        const int at = reviewFrame(app.term);
        ASSERT_GE(at, 0);
        const Screen& s = app.term.frames()[static_cast<std::size_t>(at)];
        EXPECT_EQ(s.text(5, 20, 5), c.shown);
        EXPECT_TRUE(test::allColour(s, 5, 20, 5, 15, 2)) << c.rows;
        // The bar's last cell stays blue.
        EXPECT_EQ(s.at(5, 25), (Cell{' ', Colour{15, 1}})) << c.rows;
        const std::string number = std::to_string(c.rows + 1);
        EXPECT_EQ(readBytes(app.data / "QCF.DAT"),
                  test::indexOf(c.rows) + recordLine({number, "Smith", "", ""}));
        // The card file's name carries the number without padding, as QCF100.DAT.
        EXPECT_TRUE(std::filesystem::exists(app.data / ("QCF" + number + ".DAT"))) << number;
    }
}

// The strip at row 5, column 36 keeps the comma even when one name is missing, and is empty when
// only the company is given; the index row keeps empty names as empty fields.
TEST(NewRecordForm, NameBoxAndIndexRowFromTheThreeNames) {
    struct Case {
        const char* first;
        const char* last;
        const char* company;
        const char* strip;  // from 5,36
        const char* indexRow;
    };
    const Case cases[] = {
        {"john", "", "", " , John", "\"1\",\"\",\"John\",\"\"\r\n"},
        {"", "Smith", "", " Smith, ", "\"1\",\"Smith\",\"\",\"\"\r\n"},
        {"", "", "acme", "", "\"1\",\"\",\"\",\"Acme\"\r\n"},
    };
    for (const Case& c : cases) {
        AppFixture app;
        app.writeIndex("");
        Typed t;
        t.first = c.first;
        t.last = c.last;
        t.company = c.company;
        addCard(app.term, t);
        EXPECT_EQ(app.run(), 0);
        const int at = reviewFrame(app.term);
        ASSERT_GE(at, 0);
        const Screen& s = app.term.frames()[static_cast<std::size_t>(at)];
        std::string strip = c.strip;
        // The strip is compared over its full 30 cells, so trailing cells must be blank as well.
        strip.resize(30, ' ');
        EXPECT_EQ(s.text(5, 36, 30), strip);
        EXPECT_TRUE(test::allColour(s, 5, 36, 30, 15, 2));
        EXPECT_EQ(readBytes(app.data / "QCF.DAT"), c.indexRow);
    }
}

TEST(NewRecordForm, TypedTextsAreStoredByTheirFieldsRules) {
    using R = ContactRecord;
    struct Case {
        // Member pointers let one loop set a single typed entry and read back the matching stored
        // member of card 1; the index starts empty, so the card is number 1.
        std::string Typed::* typed;
        const char* text;
        std::string R::* stored;
        const char* value;
    };
    // Only the first letter is raised, "o'neil" giving "O'neil"; a zip of digits alone or ending
    // in a dash gains "-0000", while a full or non-digit zip is kept as typed; a last contact date
    // in either separator form or with a four-digit year is stored as six digits, but "1/5/93" is
    // kept as typed and an empty one stays empty.
    const Case cases[] = {
        {&Typed::first, "john", &R::firstName, "John"},
        {&Typed::last, "o'neil", &R::lastName, "O'neil"},
        {&Typed::company, "acme corp", &R::company, "Acme corp"},
        {&Typed::address, "12 main st", &R::address, "12 main st"},
        {&Typed::city, "new york", &R::city, "New york"},
        {&Typed::state, "ny", &R::state, "NY"},
        {&Typed::zip, "", &R::zip, "00000-0000"},
        {&Typed::zip, "12345", &R::zip, "12345-0000"},
        {&Typed::zip, "12345-", &R::zip, "12345-0000"},
        {&Typed::zip, "1234", &R::zip, "1234-0000"},
        {&Typed::zip, "123456", &R::zip, "123456-0000"},
        {&Typed::zip, "12345-6789", &R::zip, "12345-6789"},
        {&Typed::zip, "A1B 2C3", &R::zip, "A1B 2C3"},
        {&Typed::business, "555 1234 ext (2)", &R::businessPhone, "555 1234 ext (2)"},
        {&Typed::home, "555-9876", &R::homePhone, "555-9876"},
        {&Typed::fax, "none", &R::fax, "none"},
        {&Typed::lastContact, "12/10/93", &R::lastContactDate, "121093"},
        {&Typed::lastContact, "12-10-93", &R::lastContactDate, "121093"},
        {&Typed::lastContact, "12-10-1993", &R::lastContactDate, "121093"},
        {&Typed::lastContact, "121093", &R::lastContactDate, "121093"},
        {&Typed::lastContact, "1/5/93", &R::lastContactDate, "1/5/93"},
        {&Typed::lastContact, "", &R::lastContactDate, ""},
        {&Typed::remarks, "call back", &R::remarks, "call back"},
        {&Typed::title, "buyer", &R::title, "buyer"},
    };
    for (const Case& c : cases) {
        AppFixture app;
        app.writeIndex("");
        Typed t;
        // Every other entry keeps its Typed default, so each case changes one field against an
        // otherwise empty card.
        t.*c.typed = c.text;
        addCard(app.term, t);
        ASSERT_EQ(app.run(), 0) << c.text;
        EXPECT_EQ(readCardFile(app.data.path(), "1").*c.stored, c.value) << '"' << c.text << '"';
    }
}

TEST(NewRecordForm, FlagDecidesWhetherTheFlagDateIsAsked) {
    struct Case {
        const char* flag;
        std::optional<std::string> flagDate;  // nullopt: the form must not ask
        const char* storedFlag;
        const char* storedDate;
    };
    // Only a flag beginning with "y" brings the flag-date question; "n" and an empty flag store
    // "N" and "000000" without asking, and "yes" is stored in capitals and asks.
    const Case cases[] = {
        {"n", std::nullopt, "N", "000000"},
        {"", std::nullopt, "N", "000000"},
        {"y", "12/10/93", "Y", "121093"},
        {"y", "12-10-93", "Y", "121093"},
        // The flag date has no four-digit-year case.
        {"y", "12-10-1993", "Y", "121019"},
        {"y", "121093", "Y", "121093"},
        {"y", "1/5/93", "Y", "1/5/93"},
        {"y", "", "Y", ""},
        {"yes", "12/10/93", "YES", "121093"},
    };
    for (const Case& c : cases) {
        AppFixture app;
        app.writeIndex("");
        Typed t;
        t.flag = c.flag;
        t.flagDate = c.flagDate;
        // Known remarks and title show whether the flag-date entry was asked or skipped correctly.
        t.remarks = "Remarks";
        t.title = "Title";
        addCard(app.term, t);
        ASSERT_EQ(app.run(), 0) << c.flag;
        const ContactRecord r = readCardFile(app.data.path(), "1");
        EXPECT_EQ(r.flag, c.storedFlag) << c.flag;
        EXPECT_EQ(r.flagDate, c.storedDate) << c.flag;
        // A question asked or skipped wrongly shifts the later entries.
        EXPECT_EQ(r.remarks, "Remarks") << c.flag;
        EXPECT_EQ(r.title, "Title") << c.flag;
        const auto& frames = app.term.frames();
        // The flag-date question counts as asked if any frame has a visible cursor at row 17,
        // column 67.
        const bool asked = std::any_of(frames.begin(), frames.end(), [](const Screen& f) {
            return f.cursorRow == 17 && f.cursorCol == 67 && f.cursor != CursorShape::Hidden;
        });
        EXPECT_EQ(asked, c.flagDate.has_value()) << c.flag;
    }
}

TEST(NewRecordForm, DoubleQuotesReachTheFilesAsApostrophes) {
    AppFixture app;
    app.writeIndex("");
    Typed t;
    t.company = "Ace \"Tools\"";
    t.remarks = "said \"soon\"";
    addCard(app.term, t);
    EXPECT_EQ(app.run(), 0);
    // Double quotes become apostrophes in both the index row and the card file.
    EXPECT_EQ(readBytes(app.data / "QCF.DAT"), recordLine({"1", "Smith", "", "Ace 'Tools'"}));
    const ContactRecord r = readCardFile(app.data.path(), "1");
    EXPECT_EQ(r.company, "Ace 'Tools'");
    EXPECT_EQ(r.remarks, "said 'soon'");
    EXPECT_EQ(r.title, "");
    // The review shows the card as stored.
    const int review = reviewFrame(app.term);
    ASSERT_GE(review, 0);
    // Row 7, column 15 is where the review shows the company.
    EXPECT_EQ(app.term.frames()[static_cast<std::size_t>(review)].text(7, 15, 11), "Ace 'Tools'");
}

TEST(NewRecordFormRefusals, AllNamesEmptyRingsAndStartsAgainUnderTheSameNumber) {
    AppFixture app;
    app.writeIndex(test::indexOf(2));
    // Three empty lines for first name, last name and company come before the real card.
    app.term.type("2").line("").line("").line("");
    typeCard(app.term, Typed{});
    app.term.type("x").type("n").type("4");
    EXPECT_EQ(app.run(), 0);

    ASSERT_EQ(app.term.bells(), 1);
    // Title, then three empty names; the bell rings before the form is drawn again.
    EXPECT_EQ(app.term.bellFrames()[0], 4);
    // The redrawn form equals the first empty one exactly, with nothing typed before left on it.
    EXPECT_EQ(app.term.frames().at(4), app.term.frames().at(1));
    const int review = reviewFrame(app.term);
    ASSERT_GE(review, 0);
    // The refused attempt does not use up a number: the card is still number 3.
    EXPECT_EQ(app.term.frames()[static_cast<std::size_t>(review)].text(5, 20, 5), "   3 ");
    EXPECT_EQ(readBytes(app.data / "QCF.DAT"), test::indexOf(2) + recordLine({"3", "Smith", "", ""}));
    EXPECT_TRUE(std::filesystem::exists(app.data / "QCF3.DAT"));
}

TEST(NewRecordFormRefusals, PhoneBeginningWithAParenthesisIsAskedAgain) {
    using R = ContactRecord;
    struct Case {
        const char* field;
        std::string Typed::* typed;
        std::string R::* stored;
    };
    const Case cases[] = {
        {"business phone", &Typed::business, &R::businessPhone},
        {"home phone", &Typed::home, &R::homePhone},
        {"fax", &Typed::fax, &R::fax},
    };
    for (const Case& c : cases) {
        AppFixture app;
        app.writeIndex("");
        Typed t;
        t.city = "springfield";
        // Longer than its box, so the refused text also runs over the bar's end and shadow.
        t.*c.typed = "(217) 555-0101 x\r217-555-0101";
        addCard(app.term, t);
        ASSERT_EQ(app.run(), 0) << c.field;

        ASSERT_EQ(app.term.bells(), 1) << c.field;
        const auto& frames = app.term.frames();
        // The frame at the bell is the redrawn prompt for the same entry.
        const Screen& again = frames.at(static_cast<std::size_t>(app.term.bellFrames()[0]));
        const auto& f = layoutOf(c.field);
        const int row = 5 + f.dRow;
        EXPECT_EQ(again.cursorRow, row) << c.field;
        EXPECT_EQ(again.cursorCol, f.valueCol) << c.field;
        // The bar, box and mask as on the empty form; the fields typed before stay.
        for (int col = f.barCol; col <= f.barCol + f.barWidth; ++col) {
            EXPECT_EQ(again.at(row, col), frames[1].at(row, col)) << c.field << " col " << col;
        }
        // The form keeps the city as typed, lower case; only the stored card and the review raise
        // its first letter.
        EXPECT_EQ(again.text(11, 12, 11), "springfield") << c.field;
        EXPECT_EQ(again.text(5, 52, 5), "Smith") << c.field;
        const ContactRecord r = readCardFile(app.data.path(), "1");
        EXPECT_EQ(r.*c.stored, "217-555-0101") << c.field;
        EXPECT_EQ(r.city, "Springfield") << c.field;
    }
}

TEST(NewRecordFormRefusals, LogQuestionRingsForKeysItDoesNotOffer) {
    AppFixture app;
    app.writeIndex("");
    app.term.type("2");
    typeCard(app.term, Typed{});
    // The review takes "x"; then "q", "1", Enter and F1 are each refused at the log question
    // before "N" answers it.
    app.term.type("x").type("q").type("1").key(KeyCode::Enter).key(Key{KeyCode::Function, 1});
    app.term.type("N").type("4");
    EXPECT_EQ(app.run(), 0);

    // The first frame of the log question is kept, to compare the re-asked frames with it.
    const int first = findFrame(app.term, 6, 12, " Do you wish to create a log file");
    ASSERT_GE(first, 0);
    const auto& frames = app.term.frames();
    const Screen& q = frames[static_cast<std::size_t>(first)];
    ExpectedGrid want;
    want.bar(6, 12, 57, " Do you wish to create a log file for this record [Y/N]? ", 15, 2);
    EXPECT_EQ(want.diff(q, 4, 24), "");
    EXPECT_EQ(q.cursorRow, 6);
    EXPECT_EQ(q.cursorCol, 68);
    EXPECT_EQ(q.cursor, CursorShape::Hidden);

    // x answered " Press any key. "; q, 1, Enter and F1 ring and ask again.
    EXPECT_EQ(app.term.bells(), 4);
    // Each refused key rings and leaves the frame exactly as the question first showed it.
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(frames.at(static_cast<std::size_t>(first + i)), q) << i;
    // Upper-case "N" is accepted and returns to the title screen.
    EXPECT_TRUE(test::isTitleScreen(frames.at(static_cast<std::size_t>(first + 5))));
}

TEST(NewRecordFormRefusals, NoGoesBackToTheMainMenu) {
    test::TempDir data;
    test::writeBytes(data / "QCF.DAT", test::indexOf(2));
    ScriptedTerminal term;
    Console con{term};
    FixedClock clock{DateTime{2026, 12, 12, 14, 30, 5}};
    // The form is called directly with a start-date string, without runProgram, so no menu key
    // comes before the card.
    Services s{con, clock, data.path(), "121226"};
    RecordIndex index;
    typeCard(term, Typed{});
    term.type("x").type("n");
    EXPECT_TRUE(std::holds_alternative<go::MainMenu>(newRecordForm(s, index)));
    // "x" and "n" are the last keys the form reads before it returns.
    EXPECT_EQ(term.pendingKeys(), 0u);
}

// A form left part-way (a closed terminal, Ctrl+C, a failed write) must not leave an index row
// without its card file: the card holds what was typed so far and browsing shows it.
TEST(NewRecordFormInterrupted, TheCardIsOnFileFromTheMomentItsRowIs) {
    AppFixture app;
    app.writeIndex(test::indexOf(2));
    // The script stops while the form waits for the city, after the address has been typed.
    app.term.type("2").line("ann").line("smith").line("acme").line("12 Main St");
    EXPECT_THROW(app.run(), ScriptExhausted);
    // The card file already holds the names and company, but not the address typed after them.
    EXPECT_EQ(test::readBytes(app.data / "QCF3.DAT"),
              test::recordLine({"Smith", "Ann", "Acme", "", "", "", "00000-0000", "", "", "", "",
                                "N", "000000", "121226", "", ""}));

    AppFixture again;
    // A second run gets a copy of the index and card 3, plus plain cards 1 and 2, so that browsing
    // has every file.
    for (const char* f : {"QCF.DAT", "QCF3.DAT"}) test::writeBytes(again.data / f, test::readBytes(app.data / f));
    for (int i = 1; i <= 2; ++i) {
        const std::string name = "QCF" + std::to_string(i) + ".DAT";
        test::writeBytes(again.data / name, test::recordLine(test::plainCard(i)));
    }
    again.term.type("3").line("2").type("n").type("n").type("q").type("4");
    EXPECT_EQ(again.run(), 0);
    const int shown = test::findFrame(again.term, 4, 36, " Smith, Ann");
    EXPECT_GE(shown, 0);
    // Browsing shows Smith, Ann and then reaches the last-record message.
    EXPECT_GE(test::findFrame(again.term, 6, 18, " That was the last record."), shown);
}

TEST(NewRecordFormRefusals, FullCardFileWritesNothing) {
    AppFixture app;
    // An index of 750 rows is refused at once: the form is never drawn.
    const std::string full = test::indexOf(750);
    app.writeIndex(full);
    app.term.type("2").type("x").type("4");
    EXPECT_EQ(app.run(), 0);

    const auto& frames = app.term.frames();
    ASSERT_GE(frames.size(), 3u);
    const Screen& msg = frames[1];
    EXPECT_NE(msg.rowText(6).find("full"), std::string::npos) << msg.rowText(6);
    // Below the message, rows 9 to 24 are blank.
    for (int row = 9; row <= 24; ++row) EXPECT_EQ(msg.rowText(row), std::string(80, ' ')) << row;
    EXPECT_TRUE(test::isTitleScreen(frames[2]));
    EXPECT_EQ(readBytes(app.data / "QCF.DAT"), full);
    // The refusal writes no index row and no card file for number 751.
    EXPECT_FALSE(std::filesystem::exists(app.data / "QCF751.DAT"));
}

// A scripted terminal that runs something once, when the program first waits for a key with
// the cursor at the given cell.
class HookedTerminal : public ScriptedTerminal {
public:
    Key readKey(const Screen& screen) override {
        if (hook && screen.cursorRow == row && screen.cursorCol == col) {
            // The hook is moved out and cleared before it runs, so a key read while it runs, or
            // any later one, cannot start it again.
            auto once = std::move(hook);
            hook = nullptr;
            once();
        }
        return ScriptedTerminal::readKey(screen);
    }
    std::function<void()> hook;
    int row = 0;
    int col = 0;
};

TEST(NewRecordFormSharing, ACardAddedMeanwhileByAnotherCopyKeepsItsNumber) {
    test::TempDir data;
    test::TempDir root;
    test::writeBytes(data / "QCF.DAT", test::indexOf(2));
    FixedClock clock{DateTime{2026, 12, 12, 14, 30, 5}};
    test::RecordingLauncher launcher;
    test::RecordingPrinter printer;

    HookedTerminal term;
    // Row 5, column 52 is the last-name entry, so the first name is already in when the other copy
    // runs.
    term.row = 5;  // while the first copy waits for the last name
    term.col = 52;
    term.hook = [&] {
        ScriptedTerminal otherTerm;
        Console otherCon{otherTerm};
        test::RecordingLauncher otherLauncher;
        test::RecordingPrinter otherPrinter;
        Typed other;
        other.last = "Other";
        addCard(otherTerm, other);
        // The other copy shares the data folder, adds a card whose last name is Other and exits,
        // all while the first copy's form waits.
        EXPECT_EQ(runProgram(AppEnvironment{otherCon, clock, data.path(), root.path(), otherLauncher, otherPrinter}), 0);
    };
    Console con{term};
    Typed mine;
    mine.first = "Mine";
    addCard(term, mine);
    EXPECT_EQ(runProgram(AppEnvironment{con, clock, data.path(), root.path(), launcher, printer}), 0);
    // An empty hook shows that the cursor did reach the last-name wait.
    EXPECT_FALSE(static_cast<bool>(term.hook));

    // The other copy's card takes number 3 and the first copy's card follows as 4, after it in the
    // index.
    EXPECT_EQ(readBytes(data / "QCF.DAT"), test::indexOf(2) + recordLine({"3", "Other", "", ""}) +
                                               recordLine({"4", "Smith", "Mine", ""}));
    EXPECT_EQ(readCardFile(data.path(), "3").lastName, "Other");
    EXPECT_EQ(readCardFile(data.path(), "4").firstName, "Mine");
    const int at = reviewFrame(term);
    ASSERT_GE(at, 0);
    EXPECT_EQ(term.frames()[static_cast<std::size_t>(at)].text(5, 20, 5), "   4 ");
}

// The new card is listed as soon as its names are in, so another copy may open and save it
// before this form is done. This form's last write would undo that save: it writes nothing,
// says so, and shows the card as the other copy left it.
TEST(NewRecordFormSharing, AnotherCopysSaveOfTheNewCardIsKept) {
    test::TempDir data;
    test::TempDir root;
    test::writeBytes(data / "QCF.DAT", test::indexOf(2));
    FixedClock clock{DateTime{2026, 12, 12, 14, 30, 5}};
    test::RecordingLauncher launcher;
    test::RecordingPrinter printer;

    HookedTerminal term;
    const CardField& address = cardField(&ContactRecord::address);
    // The hook runs while this copy waits for the address, after its three names are in and its
    // row is listed as card 3.
    term.row = 5 + address.rowOffset;  // while this copy waits for the address
    term.col = address.valueCol;
    std::string theirs;
    term.hook = [&] {
        ScriptedTerminal otherTerm;
        Console otherCon{otherTerm};
        test::RecordingLauncher otherLauncher;
        test::RecordingPrinter otherPrinter;
        // The other copy opens card 3, changes its company to NewCo, leaves the other entries
        // empty and returns.
        otherTerm.type("3").line("3").type("e").type("r").line("").line("").line("NewCo");
        for (int i = 0; i < 12; ++i) otherTerm.line("");
        otherTerm.type("m").type("4");
        EXPECT_EQ(runProgram(AppEnvironment{otherCon, clock, data.path(), root.path(), otherLauncher, otherPrinter}), 0);
        // The other copy's saved card file is kept, to check that this copy leaves it unchanged.
        theirs = readBytes(data / "QCF3.DAT");
    };
    Console con{term};
    Typed mine;
    mine.first = "Mine";
    mine.company = "OldCo";
    mine.remarks = "typed here";
    term.type("2");
    typeCard(term, mine);
    // Keys for the review, the message and the card menu that follow, then the log question and
    // exit.
    term.type("x").type("m").type("n").type("4");
    EXPECT_EQ(runProgram(AppEnvironment{con, clock, data.path(), root.path(), launcher, printer}), 0);
    EXPECT_FALSE(static_cast<bool>(term.hook));

    EXPECT_EQ(readBytes(data / "QCF.DAT"), test::indexOf(2) + recordLine({"3", "Smith", "Mine", "NewCo"}));
    // This copy's final write of card 3, with its remarks, does not happen: the file is byte for
    // byte the other copy's save.
    EXPECT_EQ(readBytes(data / "QCF3.DAT"), theirs);
    EXPECT_EQ(readCardFile(data.path(), "3").company, "NewCo");
    const int told = findFrame(term, 21, 2, " Another copy changed this card; your changes were not saved. Press any key. ");
    ASSERT_GE(told, 0);
    // Then the card as it stands, with the single record's menu.
    const int shown = findFrame(term, 22, 5, " [E]dit, [P]rint or [M]enu ", told);
    ASSERT_GE(shown, 0);
    const Screen& card = term.frames()[static_cast<std::size_t>(shown)];
    // The card as the other copy left it: its company, and the remarks placeholder because its
    // remarks are empty.
    EXPECT_EQ(card.rowText(6).substr(0, 20), "     COMPANY  NewCo ");
    EXPECT_EQ(card.rowText(18).substr(0, 20), "     REMARKS  None. ");
}

TEST(NewRecordFormSharing, StartDateStaysTheDayTheProgramStarted) {
    test::TempDir data;
    test::TempDir root;
    test::writeBytes(data / "QCF.DAT", "");
    FixedClock clock{DateTime{2026, 12, 12, 23, 59, 59}};
    test::RecordingLauncher launcher;
    test::RecordingPrinter printer;
    HookedTerminal term;
    term.row = 5;
    term.col = 52;
    // The clock passes midnight while the form waits for the last name.
    term.hook = [&] { clock.set(DateTime{2026, 12, 13, 0, 0, 1}); };
    Console con{term};
    addCard(term, Typed{});
    EXPECT_EQ(runProgram(AppEnvironment{con, clock, data.path(), root.path(), launcher, printer}), 0);
    // The original record date is still the day the program started.
    EXPECT_EQ(readCardFile(data.path(), "1").originalRecordDate, "121226");
}

}  // namespace
}  // namespace qcf
