// Adding imported cards to a card file: the limit, other writers, the report.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "exchange/contact.h"
#include "exchange/exchange.h"
#include "exchange_test_support.h"
#include "store/record_index.h"
#include "store/store_test_support.h"

namespace qcf::exchange {
namespace {

std::string cardsNamed(const std::string& prefix, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + prefix + std::to_string(i) + ";Pat\r\nEND:VCARD\r\n";
    }
    return text;
}

// A card file of `count` cards, index rows only: an import reads nothing else of them.
void fillIndex(const std::filesystem::path& dir, int count) {
    RecordIndex index;
    for (int i = 1; i <= count; ++i) index.rows.push_back({std::to_string(i), "Old" + std::to_string(i), "", ""});
    test::writeBytes(dir / kIndexFileName, formatIndex(index));
}

TEST(ImportLimit, TwentyCardsIntoSevenHundredFortyAddTenAndRefuseTen) {
    test::TempDir dir;
    fillIndex(dir.path(), 740);
    const ReadFile read = readCards(cardsNamed("New", 20), Format::VCard, test::kImportDate);
    const ImportResult result = addCards(dir.path(), read);
    EXPECT_EQ(result.added, 10);
    EXPECT_EQ(result.refused, 10);

    const RecordIndex index = loadIndex(dir.path());
    ASSERT_EQ(index.count(), kIndexCapacity);
    EXPECT_EQ(index.rows[740].lastName, "New1");
    EXPECT_EQ(index.rows[749].lastName, "New10");
    EXPECT_EQ(readCardFile(dir.path(), "750").lastName, "New10");
    EXPECT_FALSE(std::filesystem::exists(dir / "QCF751.DAT"));

    const std::string report = importReport(read, result);
    EXPECT_NE(report.find("New10, Pat: added as card 750\n"), std::string::npos) << report;
    EXPECT_NE(report.find("New11, Pat: refused: the card file is full"), std::string::npos) << report;
    EXPECT_NE(report.find("Added 10 cards, refused 10 (10 because the card file is full)."), std::string::npos)
        << report;
}

TEST(ImportLimit, AFullCardFileTakesNothing) {
    test::TempDir dir;
    fillIndex(dir.path(), kIndexCapacity);
    const std::string before = test::readBytes(dir / kIndexFileName);
    const ImportResult result = addCards(dir.path(), readCards(cardsNamed("New", 2), Format::VCard, "010126"));
    EXPECT_EQ(result.added, 0);
    EXPECT_EQ(result.refused, 2);
    EXPECT_EQ(test::readBytes(dir / kIndexFileName), before);
    EXPECT_EQ(test::namesIn(dir.path()), std::set<std::string>{"QCF.DAT"});
}

TEST(Import, WithoutAnIndexWritesNothing) {
    test::TempDir dir;
    const auto failure = test::storeFailureOf(
        [&] { addCards(dir.path(), readCards(cardsNamed("New", 1), Format::VCard, "010126")); });
    EXPECT_EQ(failure.kind, StoreErrorKind::NotFound);
    EXPECT_TRUE(test::namesIn(dir.path()).empty());
}

TEST(Import, NumbersAfterTheExistingCardsAndLeavesThemAlone) {
    test::TempDir dir;
    for (const auto& entry : std::filesystem::directory_iterator(test::sampleDir())) {
        std::filesystem::copy_file(entry.path(), dir / entry.path().filename().string());
    }
    const std::string card3 = test::readBytes(dir / "QCF3.DAT");
    const std::string log1 = test::readBytes(dir / "QCFRL1.DAT");
    const ReadFile read = readCards("BEGIN:VCARD\nVERSION:3.0\nN:Zed;Al\nX-QCF-LOG:a\\nb\nEND:VCARD\n", std::nullopt,
                                    test::kImportDate);
    const ImportResult result = addCards(dir.path(), read);
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_EQ(result.outcomes[0].number, 6);
    EXPECT_EQ(test::readBytes(dir / "QCF3.DAT"), card3);
    EXPECT_EQ(test::readBytes(dir / "QCFRL1.DAT"), log1);
    EXPECT_EQ(test::readBytes(dir / "QCFRL6.DAT"), "\"a\",\"b\"\r\n");
    EXPECT_EQ(loadIndex(dir.path()).rows.back(), (IndexRow{"6", "Zed", "Al", ""}));
}

TEST(ImportReport, CountsEachKindOfChangeCardByCard) {
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    const ReadFile read = readCards(
        "BEGIN:VCARD\nVERSION:3.0\nN:Ng;\"Bo\"\nNOTE:\xE4\xB8\xAD\\nx\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nN:Ok;Jo\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:3.0\nTEL:1\nEND:VCARD\n",
        std::nullopt, test::kImportDate);
    const ImportResult result = addCards(dir.path(), read);
    EXPECT_EQ(importReport(read, result),
              "Line 1: Ng, \"Bo\": added as card 1; 1 character not in code page 437 became '?', "
              "2 double quotes became apostrophes, 1 line break became a blank\n"
              "Line 6: Ok, Jo: added as card 2\n"
              "Line 10: refused: the card has neither a name nor a company\n"
              "Added 2 cards, refused 1 (1 without a name or a company).\n"
              "Changed to fit the card file: 1 character not in code page 437 became '?', "
              "2 double quotes became apostrophes, 1 line break became a blank.\n");
}

// Outlook columns no card field holds (Gender, Sensitivity, User 1) and one a user added are
// kept, each non-empty value a companion line naming its column; an empty cell keeps nothing.
// The report tells them once, not as passed over.
TEST(KeptColumns, OutlooksColumnsWithoutACardFieldGoToTheCompanionFile) {
    const ReadFile read =
        readCards(test::readBytes(test::exchangeFixture("peers/outlook_kept.csv")), std::nullopt, test::kImportDate);
    EXPECT_EQ(read.format, Format::Csv);
    ASSERT_EQ(read.cards.size(), 2u);
    ASSERT_TRUE(read.cards[0].card && read.cards[1].card);
    // Windows-1252 made UTF-8; the value's commas, semicolon and line break escaped as vCard
    // text; the name's quotes, colon, comma and semicolon in a quoted RFC 6868 parameter.
    EXPECT_EQ(read.cards[0].card->extras,
              (std::vector<std::string>{
                  "EMAIL;TYPE=INTERNET:jm@example.de",
                  "X-QCF-COLUMN;X-QCF-FROM=outlook;X-QCF-NAME=Gender:Male",
                  "X-QCF-COLUMN;X-QCF-FROM=outlook;X-QCF-NAME=Sensitivity:Private",
                  "X-QCF-COLUMN;X-QCF-FROM=outlook;X-QCF-NAME=User 1:Gr\u00f6\u00dfe \"XL\"\\, rot\\; neu\\nzweite Zeile",
                  "X-QCF-COLUMN;X-QCF-FROM=outlook;X-QCF-NAME=\"Zone: ^'A^', B; C\":north",
              }));
    EXPECT_EQ(read.cards[1].card->extras,
              (std::vector<std::string>{"EMAIL;TYPE=INTERNET:ann@example.com",
                                        "X-QCF-COLUMN;X-QCF-FROM=outlook;X-QCF-NAME=\"Zone: ^'A^', B; C\":=1+2"}));

    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    const ImportResult result = addCards(dir.path(), read);
    ASSERT_EQ(result.added, 2);
    EXPECT_EQ(readCompanion(dir.path(), "2"), read.cards[1].card->extras);
    const std::string report = "\n" + importReport(read, result);
    EXPECT_NE(report.find("\nKept with each card's extras (no card field holds them): columns 6 (\"Gender\"), "
                          "7 (\"Sensitivity\"), 8 (\"User 1\"), 9 (\"Zone: \"A\", B; C\")\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("Passed over"), std::string::npos) << report;
    // A column no row gives a value names none.
    const ReadFile empty = readCards("Last Name,Gender,Mileage\r\nLee,,\r\nRoe,Female,\r\n", std::nullopt,
                                     test::kImportDate);
    EXPECT_EQ(empty.notes, std::vector<std::string>{
                               "Kept with each card's extras (no card field holds it): column 2 (\"Gender\")"});
}

// Google's labels: split at " ::: ", the system mark "* " taken off, myContacts (which every
// contact Google holds is in) left out, in the current and the older header.
TEST(GoogleLabels, SplitWithoutTheSystemMarkAndWithoutMyContacts) {
    struct Case {
        std::string header;
        std::string labels;
        std::vector<std::string> categories;  // the card's CATEGORIES lines
    };
    const Case cases[] = {
        {"Labels", "* myContacts ::: Friends", {"CATEGORIES:Friends"}},
        {"Labels", "Friends ::: * myContacts ::: * starred", {"CATEGORIES:Friends,starred"}},
        {"Labels", "* myContacts ::: Smith, Inc.; Ltd", {"CATEGORIES:Smith\\, Inc.\\; Ltd"}},
        {"Labels", "* myContacts", {}},
        {"Labels", "", {}},
        {"Group Membership", "* My Contacts ::: Family", {"CATEGORIES:Family"}},
    };
    for (const Case& c : cases) {
        const std::string names = c.header == "Labels" ? "First Name,Last Name,Organization Name," : "Given Name,Family Name,";
        const ReadFile read =
            readCards(names + c.header + "\r\nAna,Perez," + (c.header == "Labels" ? "Cafe," : "") + "\"" + c.labels + "\"\r\n",
                      std::nullopt, test::kImportDate);
        ASSERT_EQ(read.cards.size(), 1u) << c.labels;
        ASSERT_TRUE(read.cards[0].card) << read.cards[0].refusal;
        std::vector<std::string> categories;
        for (const std::string& line : read.cards[0].card->extras) {
            if (line.starts_with("CATEGORIES")) categories.push_back(line);
        }
        EXPECT_EQ(categories, c.categories) << c.header << ": " << c.labels;
    }
}

TEST(ImportConcurrency, AnotherWriterAddingMeanwhileKeepsEveryCard) {
    // A second process adds cards by key 2's own call while this one imports: every card of
    // both ends up in the index with its own card file, none overwritten.
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    constexpr int kEach = 25;
    test::ChildProcess other([&](const std::function<void()>& notify) {
        notify();
        RecordIndex index;
        for (int i = 1; i <= kEach; ++i) {
            ContactRecord card;
            card.lastName = "Screen" + std::to_string(i);
            appendIndexRow(dir.path(), index, card);
        }
        return std::string("done");
    });
    other.awaitNotice();
    const ImportResult result = addCards(dir.path(), readCards(cardsNamed("Import", kEach), Format::VCard, "010126"));
    const auto outcome = other.finish();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.report;
    EXPECT_EQ(outcome.report, "done");
    EXPECT_EQ(result.added, kEach);

    const RecordIndex index = loadIndex(dir.path());
    ASSERT_EQ(index.count(), 2 * kEach);
    std::set<std::string> names;
    for (const IndexRow& row : index.rows) {
        EXPECT_EQ(readCardFile(dir.path(), row.number).lastName, row.lastName) << "card " << row.number;
        names.insert(row.lastName);
    }
    for (int i = 1; i <= kEach; ++i) {
        EXPECT_TRUE(names.contains("Screen" + std::to_string(i)));
        EXPECT_TRUE(names.contains("Import" + std::to_string(i)));
    }
}

// A contact as a phone writes it: no field of the card file's own, a work number, maybe a home
// number, an e-mail, a UID, and maybe a log entry.
std::string phoneCard(const std::string& last, const std::string& uid, const std::string& work,
                      const std::string& home, const std::string& email, const std::string& log = "") {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + last + ";Pat;;;\r\nTEL;TYPE=WORK:" + work + "\r\n" +
           (home.empty() ? "" : "TEL;TYPE=HOME:" + home + "\r\n") + "EMAIL:" + email + "\r\n" +
           (log.empty() ? "" : "X-QCF-LOG:" + log + "\r\n") + "UID:" + uid + "\r\nEND:VCARD\r\n";
}

struct Imported {
    ReadFile file;
    std::vector<AddOutcome> outcomes;
    std::string report;
};

Imported importWith(CardAdder& adder, const std::string& text) {
    Imported out{readCards(text, std::nullopt, test::kImportDate), {}, {}};
    ImportReport report;
    for (const ReadCard& read : out.file.cards) {
        out.outcomes.push_back(adder.add(read));
        report.outcome(read, out.outcomes.back());
    }
    out.report = report.text();
    return out;
}

Imported importInto(const std::filesystem::path& dir, const std::string& text) {
    CardAdder adder(dir);
    return importWith(adder, text);
}

std::map<std::string, std::string> filesIn(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = test::readBytes(entry.path());
    }
    return files;
}

struct GapCase {
    const char* name;
    std::string alpha;  // card 1 as the second file has it
};

class UpdateAgainstAnotherSave : public ::testing::TestWithParam<GapCase> {};

// Another copy saves card 1 after the import read it and before it saved: the import writes
// nothing of that card (not its fields, its companion file or its log), says so on the card's
// line, and goes on with card 2.
TEST_P(UpdateAgainstAnotherSave, KeepsTheOtherSaveAndGoesOnWithTheNextCard) {
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    const std::string beta = phoneCard("Beta", "uid-b", "555-0200", "", "b@example.com");
    const Imported first =
        importInto(dir.path(), phoneCard("Alpha", "uid-a", "555-0100", "", "a@example.com") + beta);
    ASSERT_EQ(first.outcomes.size(), 2u);
    ASSERT_EQ(first.outcomes[1].number, 2) << first.report;

    CardAdder adder(dir.path());
    std::map<std::string, std::string> afterOtherSave;
    int calls = 0;
    adder.setAfterReading([&] {
        if (calls++ > 0) return;
        const OpenedCard opened = openCard(dir.path(), *loadIndex(dir.path()).row(1));
        ContactRecord record = opened.record;
        record.remarks = "Saved by another copy";
        saveEditedCard(dir.path(), 1, opened.version, {}, record);
        afterOtherSave = filesIn(dir.path());
    });
    const Imported second =
        importWith(adder, GetParam().alpha + phoneCard("Beta", "uid-b", "555-0299", "", "b@example.com"));
    ASSERT_EQ(second.outcomes.size(), 2u);
    EXPECT_EQ(calls, 2);

    const AddOutcome& alpha = second.outcomes[0];
    EXPECT_FALSE(alpha.updated);
    EXPECT_FALSE(alpha.unchanged);
    EXPECT_EQ(alpha.number, 0);
    EXPECT_EQ(alpha.problem, "card 1 was changed by another copy of the program meanwhile; not updated");
    EXPECT_TRUE(second.outcomes[1].updated) << second.report;
    EXPECT_NE(second.report.find("Line 1: Alpha, Pat: refused: card 1 was changed by another copy of the program "
                                 "meanwhile; not updated\n"),
              std::string::npos)
        << second.report;
    EXPECT_NE(second.report.find(": Beta, Pat: updated card 2\n"), std::string::npos) << second.report;

    const auto now = filesIn(dir.path());
    for (const char* name : {"QCF.DAT", "QCF1.DAT", "QCFX1.DAT"}) {
        EXPECT_EQ(now.at(name), afterOtherSave.at(name)) << name;
    }
    EXPECT_EQ(readCardFile(dir.path(), "1").remarks, "Saved by another copy");
    EXPECT_FALSE(now.contains("QCFRL1.DAT"));
    EXPECT_EQ(readCardFile(dir.path(), "2").businessPhone, "555-0299");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, UpdateAgainstAnotherSave,
    ::testing::Values(GapCase{"AFieldAndALogEntry", phoneCard("Alpha", "uid-a", "555-0101", "", "a@example.com",
                                                               "12/01/26 - 09:00: Called.\\nNo answer.")},
                      GapCase{"TheCompanionFileAndALogEntry",
                              phoneCard("Alpha", "uid-a", "555-0100", "", "new@example.com",
                                        "12/01/26 - 09:00: Called.\\nNo answer.")}),
    [](const auto& test) { return std::string(test.param.name); });

struct RemovedCase {
    const char* name;
    std::string update;     // the same contact again, its work number changed and no home number
    bool homeKept;          // the file says nothing of the home number
};

class UpdateFromElsewhere : public ::testing::TestWithParam<RemovedCase> {};

// A number deleted on the phone goes from the card, as the sync carries it; a CSV whose header
// has no column for the number says nothing of it. The flag and its date, which the phone does
// not know, the original record date, and a placeholder the form put in stay.
TEST_P(UpdateFromElsewhere, EmptiesWhatTheFileNoLongerHas) {
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    const Imported first =
        importInto(dir.path(), phoneCard("Alpha", "urn:uuid:a", "555-0100", "555-0199", "a@example.com"));
    ASSERT_EQ(first.outcomes.at(0).number, 1) << first.report;
    const OpenedCard opened = openCard(dir.path(), *loadIndex(dir.path()).row(1));
    ASSERT_EQ(opened.record.homePhone, "555-0199");
    ContactRecord edited = opened.record;
    edited.flag = "Y";
    edited.flagDate = "120126";
    edited.fax = "000-000-0000";
    saveEditedCard(dir.path(), 1, opened.version, {}, edited);

    const Imported second = importInto(dir.path(), GetParam().update);
    ASSERT_EQ(second.outcomes.size(), 1u);
    EXPECT_TRUE(second.outcomes[0].updated) << second.report;
    EXPECT_NE(second.report.find("updated card 1"), std::string::npos) << second.report;
    ContactRecord expected = edited;
    expected.businessPhone = "555-0101";
    if (!GetParam().homeKept) expected.homePhone.clear();
    EXPECT_EQ(test::readBytes(dir / "QCF1.DAT"), formatCardFile(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UpdateFromElsewhere,
    ::testing::Values(RemovedCase{"PhoneVCard", phoneCard("Alpha", "urn:uuid:a", "555-0101", "", "a@example.com"),
                                  false},
                      RemovedCase{"CsvWithAnEmptyHomePhone",
                                  "Last Name,First Name,Business Phone,Home Phone,vCard Properties\r\n"
                                  "Alpha,Pat,555-0101,,UID:urn:uuid:a\r\n",
                                  false},
                      RemovedCase{"CsvWithoutAHomePhoneColumn",
                                  "Last Name,First Name,Business Phone,vCard Properties\r\n"
                                  "Alpha,Pat,555-0101,UID:urn:uuid:a\r\n",
                                  true}),
    [](const auto& test) { return std::string(test.param.name); });

struct ColumnsCase {
    const char* name;
    std::string file;
    std::set<std::size_t> withoutColumn;  // the card's fields, by number
};

class SaidByTheFile : public ::testing::TestWithParam<ColumnsCase> {};

// A CSV header without a column for a field says nothing of it; a column that may hold it (a
// mobile may land in the home phone) does. A vCard, and our own CSV export, say every field.
TEST_P(SaidByTheFile, AFieldWithoutAColumnIsNotSaid) {
    const ReadFile read = readCards(GetParam().file, std::nullopt, test::kImportDate);
    ASSERT_EQ(read.cards.size(), 1u);
    std::set<std::size_t> without;
    for (std::size_t f = 0; f < ContactRecord::kFieldCount; ++f) {
        if (read.cards[0].noColumn[f]) without.insert(f);
    }
    EXPECT_EQ(without, GetParam().withoutColumn);
}

std::string ownExportOfOneCard() {
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    importInto(dir.path(), phoneCard("Alpha", "urn:uuid:a", "555-0100", "", "a@example.com"));
    return exportCards(dir.path(), Format::Csv);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SaidByTheFile,
    ::testing::Values(
        ColumnsCase{"VCard", phoneCard("Alpha", "urn:uuid:a", "555-0100", "", "a@example.com"), {}},
        // The original record date is never taken from a file, whatever its columns.
        ColumnsCase{"OwnExport", ownExportOfOneCard(), {13}},
        ColumnsCase{"OwnColumnsCut", "Last Name,Company,Home Phone\r\nAlpha,Acme,555-0199\r\n",
                    {1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}},
        ColumnsCase{"Outlook",
                    "First Name,Last Name,Job Title,E-mail Address,Business Phone,Mobile Phone\r\n"
                    "Pat,Alpha,Clerk,a@example.com,555-0100,555-0101\r\n",
                    {2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qcf::exchange
