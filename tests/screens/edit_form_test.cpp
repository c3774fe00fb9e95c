// R in the edit menu: the form drawn over the card, the field rules, the saves and the return
// to the view the card came from.
#include <gtest/gtest.h>

#include <variant>

#include "app_fixture.h"
#include "card_fixtures.h"
#include "screens/screens.h"

namespace qcf {
namespace {

using test::AppFixture;
using test::ExpectedGrid;
using test::findFrame;
using test::readBytes;
using test::recordLine;

const std::vector<std::string> kEmptyCard = {"Smith", "ann", "Acme", "", "", "tx", "", "", "",
                                             "", "", "y", "", "121226", "", ""};

void writeThreeCards(const std::filesystem::path& dir, const std::vector<std::string>& second) {
    test::writeBytes(dir / "QCF.DAT", test::indexOf(3));
    test::writeBytes(dir / "QCF1.DAT", recordLine(test::plainCard(1)));
    test::writeBytes(dir / "QCF2.DAT", recordLine(second));
    test::writeBytes(dir / "QCF3.DAT", recordLine(test::plainCard(3)));
}

void enterAll(ScriptedTerminal& t, int n) {
    for (int i = 0; i < n; ++i) t.line("");
}

TEST(EditForm, EnterEverywhereStoresThePlaceholdersAndTheFlagInCapitals) {
    AppFixture app;
    writeThreeCards(app.data.path(), kEmptyCard);
    const std::string index = readBytes(app.data / "QCF.DAT");
    app.term.type("3").line("2").type("e").type("r");
    enterAll(app.term, 15);
    app.term.type("m").type("4");
    EXPECT_EQ(app.run(), 0);

    EXPECT_EQ(readBytes(app.data / "QCF.DAT"), index);
    EXPECT_EQ(readBytes(app.data / "QCF2.DAT"),
              recordLine({"Smith", "ann", "Acme", "No address on file.", "", "tx", "",
                          "000-000-0000", "000-000-0000", "000-000-0000", "", "Y", "", "121226",
                          "None.", ""}));

    // The form over the card: the name bars replace the record number and name, the cursor on
    // the first name's first character.
    const int form = findFrame(app.term, 4, 5, " FIRST NAME ");
    ASSERT_GE(form, 0);
    const auto& frames = app.term.frames();
    const Screen& f = frames[static_cast<std::size_t>(form)];
    const Screen& card = frames[static_cast<std::size_t>(form) - 2];
    ExpectedGrid names;
    names.bar(4, 5, 30, " FIRST NAME ");
    names.greenBlanks(4, 17, 17);
    names.text(4, 18, "ann", 15, 2);
    names.bar(4, 40, 29, " LAST NAME ");
    names.greenBlanks(4, 51, 17);
    names.text(4, 52, "Smith", 15, 2);
    EXPECT_EQ(names.diff(f, 4, 5), "");
    for (int row = 6; row <= 21; ++row) EXPECT_EQ(f.rowText(row), card.rowText(row)) << row;
    EXPECT_EQ(f.cursorRow, 4);
    EXPECT_EQ(f.cursorCol, 18);
    EXPECT_EQ(f.cursor, CursorShape::Underline);
    EXPECT_TRUE(f.text(22, 1, 77) == std::string(77, ' '));

    // Then the same card again, read anew, with the browse menu.
    const Screen& after = frames[frames.size() - 3];
    EXPECT_EQ(after.text(4, 36, 13), " Smith, ann  ");
    EXPECT_EQ(after.text(8, 14, 20), " No address on file.");
    EXPECT_EQ(after.text(22, 5, 55), " [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? ");
}

TEST(EditForm, TypedValuesTakeTheEditRules) {
    struct Field {
        const char* typed;
        std::size_t item;  // card-file position
        const char* stored;
    };
    // In the order of the entries: first name, last name, company, address, city, state, zip,
    // phones, fax, last contact date, flag, flag date, remarks, title.
    const Field fields[] = {
        {"bea", 1, "bea"},           {"jones", 0, "jones"},     {"\"Bolt, Inc\"", 2, "Bolt, Inc"},
        {"1 Elm", 3, "1 Elm"},       {"austin", 4, "austin"},   {"ny", 5, "ny"},
        {"123", 6, "123"},           {"(555)", 7, "(555)"},     {"", 8, "000-000-0000"},
        {"", 9, "000-000-0000"},     {"12-10-1993", 10, "121019"}, {"n", 11, "N"},
        {"12/10/93", 12, "121093"},    {"Call", 14, "Call"},       {"Boss", 15, "Boss"},
    };
    AppFixture app;
    writeThreeCards(app.data.path(), kEmptyCard);
    app.term.type("3").line("2").type("e").type("r");
    for (const Field& f : fields) app.term.line(f.typed);
    app.term.type("n").type("m").type("4");
    EXPECT_EQ(app.run(), 0);

    std::vector<std::string> want = kEmptyCard;
    for (const Field& f : fields) want[f.item] = f.stored;
    want[3] = "1 Elm";
    EXPECT_EQ(readBytes(app.data / "QCF2.DAT"), recordLine(want));
    EXPECT_EQ(readBytes(app.data / "QCF.DAT"),
              recordLine({"1", "Last1", "First1", "Co1"}) + recordLine({"2", "jones", "bea", "Bolt, Inc"}) +
                  recordLine({"3", "Last3", "First3", "Co3"}));
    // The state is shown in capitals and kept as typed; browsing goes on from the edited card.
    const int again = findFrame(app.term, 4, 36, " jones, bea");
    ASSERT_GE(again, 0);
    EXPECT_EQ(app.term.frames()[static_cast<std::size_t>(again)].text(10, 44, 2), "NY");
    EXPECT_GE(findFrame(app.term, 4, 36, " Last3, First3", again), 0);
}

TEST(EditForm, FromTheSearchTheCardComesBackWithTheSingleRecordMenu) {
    AppFixture app;
    writeThreeCards(app.data.path(), kEmptyCard);
    app.term.type("1").type("l").line("smith").type("v").line("2").type("e").type("r");
    enterAll(app.term, 15);
    app.term.type("m").type("n").type("4");
    EXPECT_EQ(app.run(), 0);
    const auto& frames = app.term.frames();
    const int form = findFrame(app.term, 4, 5, " FIRST NAME ");
    ASSERT_GE(form, 0);
    const int back = findFrame(app.term, 4, 5, " RECORD NUMBER", form);
    ASSERT_GE(back, 0);
    EXPECT_EQ(frames[static_cast<std::size_t>(back)].text(22, 5, 27), " [E]dit, [P]rint or [M]enu ");
}

// Another copy of the program added a card after this one loaded the index: the edit changes
// only its own row's cells in the file as it stands.
TEST(EditForm, KeepsACardAddedMeanwhileByAnotherCopy) {
    test::TempDir data;
    writeThreeCards(data.path(), kEmptyCard);
    ScriptedTerminal term;
    Console con{term};
    FixedClock clock{DateTime{2026, 12, 12, 14, 30, 5}};
    Services s{con, clock, data.path(), "121226"};
    RecordIndex index = loadIndex(data.path());
    test::writeBytes(data / "QCF.DAT", test::indexOf(3) + recordLine({"4", "New", "Nell", "Nu"}));

    OpenedCard shown = openCard(data.path(), *index.row(2));
    term.line("").line("Doe").line("Dco");
    enterAll(term, 12);
    const Next next =
        editForm(s, index, go::EditForm{{2, ViewMode::Browse}, {shown.record, "2", shown.version}});
    ASSERT_TRUE(std::holds_alternative<go::RecordView>(next));
    EXPECT_EQ(std::get<go::RecordView>(next).current.row, 2);
    EXPECT_EQ(readBytes(data / "QCF.DAT"),
              recordLine({"1", "Last1", "First1", "Co1"}) + recordLine({"2", "Doe", "First2", "Dco"}) +
                  recordLine({"3", "Last3", "First3", "Co3"}) + recordLine({"4", "New", "Nell", "Nu"}));
    EXPECT_EQ(index.count(), 4);
}

// Two copies open the same card; the other one saves first. This copy's save would put its
// old view of the card back over the other's change: it writes nothing, says so in one line,
// and the card comes back as it now stands in the view it came from.
TEST(EditForm, ASaveOverAnotherCopysChangeWritesNothing) {
    struct Meanwhile {
        const char* what;
        std::string index;  // QCF.DAT after the other copy's save
        std::string card;   // QCF2.DAT after it
    };
    const std::string card2 = recordLine(kEmptyCard);
    std::vector<std::string> remarked = kEmptyCard;
    remarked[14] = "Theirs";
    const Meanwhile cases[] = {
        {"company in the row and the card", test::indexOf(1) + recordLine({"2", "Smith", "ann", "NewCo"}) +
                                                recordLine({"3", "Last3", "First3", "Co3"}),
         [&] {
             std::vector<std::string> c = kEmptyCard;
             c[2] = "NewCo";
             return recordLine(c);
         }()},
        {"only the card file", test::indexOf(3), recordLine(remarked)},
        {"only the row", test::indexOf(1) + recordLine({"2", "Smyth", "ann", "Acme"}) +
                             recordLine({"3", "Last3", "First3", "Co3"}),
         card2},
    };
    for (const Meanwhile& c : cases) {
        SCOPED_TRACE(c.what);
        for (ViewMode mode : {ViewMode::Browse, ViewMode::SingleRecord}) {
            test::TempDir data;
            writeThreeCards(data.path(), kEmptyCard);
            ScriptedTerminal term;
            Console con{term};
            FixedClock clock{DateTime{2026, 12, 12, 14, 30, 5}};
            Services s{con, clock, data.path(), "121226"};
            RecordIndex index = loadIndex(data.path());
            const OpenedCard shown = openCard(data.path(), *index.row(2));
            test::writeBytes(data / "QCF.DAT", c.index);
            test::writeBytes(data / "QCF2.DAT", c.card);

            enterAll(term, 14);
            term.line("Mine").type("x");
            const Next next = editForm(s, index, go::EditForm{{2, mode}, {shown.record, "2", shown.version}});

            EXPECT_EQ(readBytes(data / "QCF.DAT"), c.index);
            EXPECT_EQ(readBytes(data / "QCF2.DAT"), c.card);
            ASSERT_TRUE(std::holds_alternative<go::RecordView>(next));
            EXPECT_EQ(std::get<go::RecordView>(next).current.row, 2);
            EXPECT_EQ(std::get<go::RecordView>(next).current.mode, mode);
            EXPECT_EQ(formatIndex(index), c.index);
            const Screen& told = term.frames().back();
            EXPECT_EQ(told.text(22, 2, 77),
                      " Another copy changed this card; your changes were not saved. Press any key. ");
            EXPECT_EQ(told.text(23, 3, 77), std::string(77, glyph::kUpperHalf));
        }
    }
}

}  // namespace
}  // namespace qcf
