// The card display, reached by browsing: layout, record number, names, values and file errors.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "card_fixtures.h"
#include "screens/card_display.h"
#include "screens/screens.h"

namespace qcf {
namespace {

using test::AppFixture;
using test::ExpectedGrid;
using test::recordLine;

// The sixteen values in card-file order: last name, first name, company, address, city, state,
// zip, business, home and fax phones, last contact date, flag, flag date, original record date,
// remarks, title. The state and flag are stored in lower case so the display's upper-casing shows,
// and dates are six digits read as MM DD YY.
const std::vector<std::string> kFullCard = {
    "Smith",        "Ann",          "Acme Tools",   "12 Main St", "Springfield", "tx",
    "62701-0000",   "217-555-0101", "217-555-0102", "217-555-0103", "121093",    "y",
    "010294",       "121226",       "Met at the fair", "Buyer"};

// Browses to record 1 of a one-card index whose number column holds `number`, and returns the
// frame at the browse menu.
Screen showFirstCard(AppFixture& app, const std::vector<std::string>& card,
                     const std::string& number = "1") {
    // The index line carries the record number, last name, first name and company; the number also
    // names the card file, so "42" is read from QCF42.DAT.
    app.writeIndex(recordLine({number, card[0], card[1], card[2]}));
    test::writeBytes(app.data / ("QCF" + number + ".DAT"), recordLine(card));
    // After the record number, the later keys take the run on past the card so that app.run() ends
    // and returns 0.
    app.term.type("3").line("1").type("m").type("4");
    EXPECT_EQ(app.run(), 0);
    // The card is fully drawn once the browse prompt appears at row 22, column 5, so the first
    // frame showing it is the one checked.
    const int at = test::findFrame(app.term, 22, 5, " [E]dit, [P]rint, [N]ext");
    EXPECT_GE(at, 0);
    // When the prompt never appears, `at` is -1, and casting it to size_t would index far past the
    // frames, so a blank screen is returned and every later check fails.
    return at < 0 ? Screen{} : app.term.frames()[static_cast<std::size_t>(at)];
}

TEST(CardDisplay, FullCardCellByCell) {
    AppFixture app;
    const Screen s = showFirstCard(app, kFullCard);
    ExpectedGrid want;
    // The number takes five cells from column 20, and the name strip reads last name, comma, first
    // name behind one blank. The original record date comes from value 13, "121226", which becomes
    // 12/12/26.
    want.card(4, "   1 ", " Smith, Ann",
              {{"company", "Acme Tools"},
               {"address", "12 Main St"},
               {"city", "Springfield"},
               {"state", "TX"},
               {"zip", "62701-0000"},
               {"business phone", "217-555-0101"},
               {"home phone", "217-555-0102"},
               {"fax", "217-555-0103"},
               {"original record date", "12/12/26"},
               {"last contact date", "12/10/93"},
               {"flag", "Y"},
               {"flag date", "01/02/94"},
               {"remarks", "Met at the fair"},
               {"title", "Buyer"}});
    // The prompt is 55 characters long, so it fills the width-55 bar exactly, from column 5 to
    // column 59, in white on red.
    want.bar(22, 5, 55, " [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? ", 15, 4);
    // Rows 1-3 hold the header and are left out of the comparison.
    EXPECT_EQ(want.diff(s, 4, 24), "");
    EXPECT_EQ(s.cursorRow, 22);
    // 5 + 55 - 1 = 59: the cursor rests on the prompt's closing blank.
    EXPECT_EQ(s.cursorCol, 59);
    // The display changes nothing on disk.
    EXPECT_EQ(test::readBytes(app.data / "QCF1.DAT"), recordLine(kFullCard));
}

// Every value except the original record date is blank.
TEST(CardDisplay, EmptyCardShowsPlaceholdersAndABlankNameStrip) {
    AppFixture app;
    const std::vector<std::string> empty = {"", "", "", "", "", "", "", "", "",
                                            "", "", "", "", "121226", "", ""};
    const Screen s = showFirstCard(app, empty);
    ExpectedGrid want;
    // The empty name gives only green blanks, so not even the comma is drawn. The address, phones,
    // contact and flag dates and remarks show placeholders, while company, city, state, zip, flag
    // and title stay as empty boxes.
    want.card(4, "   1 ", "",
              {{"address", "No address on file."},
               {"business phone", "000-000-0000"},
               {"home phone", "000-000-0000"},
               {"fax", "000-000-0000"},
               {"original record date", "12/12/26"},
               {"last contact date", "00/00/00"},
               {"flag date", "00/00/00"},
               {"remarks", "None."}});
    want.bar(22, 5, 55, " [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? ", 15, 4);
    EXPECT_EQ(want.diff(s, 4, 24), "");
}

TEST(CardDisplay, ShownRecordHoldsThePlaceholdersAndKeepsStateAndFlagAsStored) {
    test::TempDir data;
    std::vector<std::string> card = {"Smith", "Ann", "Acme", "", "", "tx", "", "", "",
                                     "", "", "y", "", "121226", "", ""};
    test::writeBytes(data / "QCF.DAT", test::indexOf(2));
    test::writeBytes(data / "QCF1.DAT", recordLine(test::plainCard(1)));
    test::writeBytes(data / "QCF2.DAT", recordLine(card));
    ScriptedTerminal term;
    Console con{term};
    FixedClock clock{DateTime{2026, 12, 12, 14, 30, 5}};
    // Called directly, with no keys, so that the returned record can be inspected. Record 2 is
    // chosen so that a mix-up with record 1's plain card would show.
    const ShownCard shown = showRecordCard(con, data.path(), loadIndex(data.path()), 2);
    const ContactRecord& r = shown.record;

    EXPECT_EQ(cardFileName(shown.number), "QCF2.DAT");
    // The placeholders are written into the returned record, not only onto the screen.
    EXPECT_EQ(r.address, "No address on file.");
    EXPECT_EQ(r.businessPhone, "000-000-0000");
    EXPECT_EQ(r.homePhone, "000-000-0000");
    EXPECT_EQ(r.fax, "000-000-0000");
    EXPECT_EQ(r.remarks, "None.");
    // State and flag keep their stored case, so upper-casing happens only when drawn.
    EXPECT_EQ(r.state, "tx");
    EXPECT_EQ(r.flag, "y");
    // Blank dates and zip stay blank in the record; "00/00/00" exists only on screen.
    EXPECT_EQ(r.lastContactDate, "");
    EXPECT_EQ(r.flagDate, "");
    EXPECT_EQ(r.zip, "");
    // The card file keeps its bytes, placeholders and all.
    EXPECT_EQ(test::readBytes(data / "QCF2.DAT"), recordLine(card));
}

TEST(CardDisplay, RecordNumberIsPaddedByItsValue) {
    struct Case {
        const char* number;
        const char* cells;  // columns 20-25
        int green;          // how many of them are green
    };
    // One to three digits are right-aligned in four cells plus a trailing blank, giving five green
    // cells on columns 20-24, and column 25 stays the bar's blue. "1000" needs six cells, so
    // column 25 turns green as well.
    const Case cases[] = {
        {"7", "   7  ", 5},
        {"42", "  42  ", 5},
        {"123", " 123  ", 5},
        {"1000", " 1000 ", 6},
    };
    for (const Case& c : cases) {
        AppFixture app;
        std::vector<std::string> card = kFullCard;
        // Each case writes the card under its own number, so the name shown proves that
        // QCF<number>.DAT was the file read.
        card[0] = std::string("Num") + c.number;  // proves which card file was read
        const Screen s = showFirstCard(app, card, c.number);
        EXPECT_EQ(s.text(4, 20, 6), c.cells) << c.number;
        EXPECT_TRUE(test::allColour(s, 4, 20, c.green, 15, 2)) << c.number;
        if (c.green == 5) {
            EXPECT_TRUE(test::allColour(s, 4, 25, 1, 15, 1)) << c.number;
        }
        // The bar starts at column 5 and is 21 cells wide, so its shadow sits at column 26 even
        // when the number widens to six cells.
        EXPECT_EQ(s.at(4, 26).ch, static_cast<unsigned char>(glyph::kLowerHalf)) << c.number;
        const std::string name = " Num" + std::string(c.number) + ", Ann";
        EXPECT_EQ(s.text(4, 36, static_cast<int>(name.size())), name) << c.number;
    }
}

TEST(CardDisplay, DatesInDisplayForm) {
    struct Case {
        const char* stored;
        const char* contactAndFlag;  // the last contact date and the flag date
        const char* original;
    };
    // Only the last contact and flag dates get "00/00/00" when blank; the original date "" just
    // gets its slashes, giving "//". The form is chars 0-1, "/", chars 2-3, "/", chars 4-5 with no
    // checking: "1210" gives "12/10/", "12109399" drops its tail, and "1/5/93" is cut as "1/",
    // "5/", "93".
    const Case cases[] = {
        {"121093", "12/10/93", "12/10/93"},
        {"", "00/00/00", "//"},
        {"1210", "12/10/", "12/10/"},
        {"000000", "00/00/00", "00/00/00"},
        {"12109399", "12/10/93", "12/10/93"},
        {"1/5/93", "1//5//93", "1//5//93"},
    };
    for (const Case& c : cases) {
        AppFixture app;
        std::vector<std::string> card = kFullCard;
        card[10] = card[12] = card[13] = c.stored;
        const Screen s = showFirstCard(app, card);
        // A value sits one cell inside its ten-cell box, so nine cells are compared and a short
        // value is padded with the blanks left in the box.
        auto inBox = [](std::string v) {
            v.resize(9, ' ');
            return v;
        };
        // Name row 4 plus offset 12 gives row 16: the last contact date from column 25, the flag
        // date from column 67, and the original date on row 14 from column 53.
        EXPECT_EQ(s.text(16, 25, 9), inBox(c.contactAndFlag)) << c.stored;
        EXPECT_EQ(s.text(16, 67, 9), inBox(c.contactAndFlag)) << c.stored;
        EXPECT_EQ(s.text(14, 53, 9), inBox(c.original)) << c.stored;
    }
}

TEST(CardDisplay, LongValueRunsPastItsStripAndIsCoveredByTheNextBar) {
    AppFixture app;
    std::vector<std::string> card = kFullCard;
    const std::string city = "Llanfairpwllgwyngyllgogerychwyrndrobwll";  // 39 characters
    // The city is drawn from column 12, so its 39 characters reach column 50, past its bar, which
    // ends at 33 with its shadow at 34.
    card[4] = city;
    const Screen s = showFirstCard(app, card);
    // Columns 12-35: the city, over its own bar's end and shadow.
    EXPECT_EQ(s.text(10, 12, 24), city.substr(0, 24));
    EXPECT_TRUE(test::allColour(s, 10, 12, 24, 15, 2));
    // The STATE bar drawn after it covers columns 36-47 and its shadow column 48.
    EXPECT_EQ(s.text(10, 36, 7), " STATE ");
    EXPECT_TRUE(test::allColour(s, 10, 36, 7, 15, 1));
    EXPECT_EQ(s.text(10, 44, 2), "TX");
    EXPECT_EQ(s.at(10, 48), (Cell{static_cast<unsigned char>(glyph::kLowerHalf), Colour{0, 7}}));
    // Column 49 lies between two bars and keeps the city's character; the ZIP bar starts at 50.
    EXPECT_EQ(s.at(10, 49), (Cell{static_cast<unsigned char>(city[37]), Colour{15, 2}}));
    EXPECT_EQ(s.text(10, 50, 5), " ZIP ");
    // The city's own shadow row is untouched.
    EXPECT_EQ(s.at(11, 34).ch, static_cast<unsigned char>(glyph::kUpperHalf));
}

TEST(CardDisplay, UnreadableCardFileStopsTheProgramWithOnlyTheHeaderDrawn) {
    struct Case {
        const char* card;  // nullptr: no card file
        const char* message;
    };
    // A missing file, a line with only fifteen of the sixteen values, and an empty file each give
    // the message listed with them.
    const Case cases[] = {
        {nullptr, "File not found"},
        // Fifteen values.
        {"\"Smith\",\"Ann\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"N\",\"000000\","
         "\"121226\",\"\"\r\n",
         "Input past end of file"},
        {"", "Input past end of file"},
    };
    for (const Case& c : cases) {
        AppFixture app;
        app.writeIndex(test::indexOf(1));
        if (c.card != nullptr) test::writeBytes(app.data / "QCF1.DAT", c.card);
        // The "x" answers "Hit any key"; no pending keys afterwards shows that it was read there.
        app.term.type("3").line("1").type("x");
        // Stopping on a file error makes the run return 1 instead of 0.
        EXPECT_EQ(app.run(), 1) << c.message;
        EXPECT_EQ(app.term.pendingKeys(), 0u) << c.message;
        const Screen& s = app.screen();
        // The header on row 1 stays, while rows 4-24 hold only the message and the prompt in the
        // default colours.
        EXPECT_EQ(s.text(1, 29, 22), "Quillonbrackhavenstead") << c.message;
        ExpectedGrid want;
        want.text(5, 1, c.message, 0, 7);
        want.text(7, 1, "Hit any key to return to system", 0, 7);
        EXPECT_EQ(want.diff(s, 4, 24), "") << c.message;
    }
}

}  // namespace
}  // namespace qcf
