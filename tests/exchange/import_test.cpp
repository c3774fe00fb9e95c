// Adding imported cards to a card file: the limit, other writers, the report.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qcf::exchange
