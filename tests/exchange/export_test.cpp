// Export: the card file's own files as targets, a damaged log, and CSV cells a spreadsheet
// would run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>

#include "exchange/contact.h"
#include "exchange/csv_dialects.h"
#include "exchange/exchange.h"
#include "exchange_test_support.h"
#include "store/record_index.h"

namespace qcf::exchange {
namespace {

TEST(ExportTarget, TheCardFilesOwnFilesHoweverNamed) {
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "\"1\",\"Lee\",\"\",\"\"\r\n");
    test::writeBytes(dir / "QCF1.DAT", "x");
    test::writeBytes(dir / "QCFRL1.DAT", "x");
    test::TempDir elsewhere;
    std::filesystem::create_symlink(dir / "QCFRL1.DAT", elsewhere / "log.vcf");
    ASSERT_EQ(::link((dir / "QCF1.DAT").c_str(), (elsewhere / "hard.csv").c_str()), 0);
    std::filesystem::create_directory_symlink(dir.path(), elsewhere / "data");
    struct Case {
        std::filesystem::path target;
        bool own;
    };
    const Case cases[] = {
        {dir / "QCF.DAT", true},
        {dir / "sub" / ".." / "QCF.DAT", true},
        {elsewhere / "data" / "QCF1.DAT", true},
        {elsewhere / "log.vcf", true},     // a link to a log
        {elsewhere / "hard.csv", true},    // another name of a card file
        {dir / "QCF9.DAT", true},          // a card file still to come
        {dir / "QCFRL12.DAT", true},
        {dir / "LPT1.PRN", true},
        {dir / "QCFSYNC.STA", true},       // the sync's status
        {dir / "qcf.dat", true},
        {dir / "cards.csv", false},
        {dir / "QCF.DAT.csv", false},
        {dir / "QCFX.DAT", false},
        {elsewhere / "QCF.DAT", false},    // another directory's name alike
    };
    std::filesystem::create_directory(dir / "sub");
    for (const Case& c : cases) EXPECT_EQ(isCardFileOwnFile(dir.path(), c.target), c.own) << c.target;
}

TEST(ExportDamagedLog, TheCardGoesOutWithTheEntriesThatReadAndTheLogIsNamed) {
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "\"1\",\"Lee\",\"Ann\",\"\"\r\n\"2\",\"Roe\",\"Bo\",\"\"\r\n");
    const std::string card = "\"Lee\",\"Ann\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"N\",\"\",\"\",\"\",\"\"\r\n";
    test::writeBytes(dir / "QCF1.DAT", card);
    test::writeBytes(dir / "QCF2.DAT", card);
    test::writeBytes(dir / "QCFRL1.DAT", "\"a\",\"b\"\r\n\"lone\"\r\n\"c\",\"d\"\r\n");
    std::vector<std::string> problems;
    const std::vector<CardData> cards = readAllCards(dir.path(), &problems);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].log, (std::vector<LogEntry>{{"a", "b"}, {"c", "d"}}));
    EXPECT_TRUE(cards[1].log.empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0],
              "QCFRL1.DAT: 1 line could not be read (Input past end of file); card 1 was exported without it");
}

struct GuardCase {
    std::string value;
    std::string cell;
};

TEST(CsvGuard, FormulasGetAnApostropheThatImportTakesOff) {
    const GuardCase cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3 apples", "'-2+3 apples"},
        {"\tx", "'\tx"},
        {"+1 555 0100", "+1 555 0100"},    // a telephone number shows as typed
        {"-5", "-5"},
        {"(555) 010-0100", "(555) 010-0100"},
        {"'=x", "''=x"},                   // an apostrophe import would take off gets another
        {"''=x", "'''=x"},
        {"'x", "'x"},
        {"'", "'"},
        {"'+1 555", "'+1 555"},
        {"", ""},
        {"Acme = good", "Acme = good"},
    };
    for (const GuardCase& c : cases) {
        EXPECT_EQ(guardedCell(c.value), c.cell) << c.value;
        EXPECT_EQ(unguardedCell(guardedCell(c.value)), c.value) << c.value;
    }
}

TEST(CsvGuard, ARemarkThatWouldRunComesBackByteForByte) {
    test::TempDir from;
    test::writeBytes(from / kIndexFileName, "");
    ContactRecord card;
    card.lastName = "-Lee";
    card.remarks = "=HYPERLINK('http://x')";
    card.businessPhone = "+1 555 0100";
    RecordIndex index = loadIndex(from.path());
    appendIndexRow(from.path(), index, card);
    appendLogEntry(from.path(), "1", {"@once", "=twice"});
    const std::string csv = exportCards(from.path(), Format::Csv);
    EXPECT_NE(csv.find("\"'-Lee\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"'=HYPERLINK('http://x')\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"+1 555 0100\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"'@once\n=twice\""), std::string::npos) << csv;
    const ReadFile read = readCards(csv, std::nullopt, test::kImportDate);
    ASSERT_EQ(read.cards.size(), 1u);
    ASSERT_TRUE(read.cards[0].card);
    EXPECT_EQ(read.cards[0].card->record, card);
    EXPECT_EQ(read.cards[0].card->log, (std::vector<LogEntry>{{"@once", "=twice"}}));
}

std::map<std::string, std::string> filesIn(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = test::readBytes(entry.path());
    }
    return files;
}

// A card file of the cards `text` holds.
void importInto(const std::filesystem::path& dir, const std::string& text) {
    test::writeBytes(dir / kIndexFileName, "");
    const ReadFile read = readCards(text, std::nullopt, test::kImportDate);
    const ImportResult result = addCards(dir, read);
    ASSERT_EQ(result.added, static_cast<int>(read.cards.size())) << importReport(read, result);
}

std::vector<std::string> keptLines(const std::vector<std::string>& extras) {
    std::vector<std::string> out;
    for (const std::string& line : extras) {
        if (keptColumnOf(line)) out.push_back(line);
    }
    return out;
}

std::vector<std::vector<std::string>> keptLinesOf(const ReadFile& read) {
    std::vector<std::vector<std::string>> out;
    for (const ReadCard& card : read.cards) out.push_back(card.card ? keptLines(card.card->extras) : std::vector<std::string>{"refused"});
    return out;
}

// Outlook's kept columns go out in vCard as they are, and back into Outlook's layout under their
// own names after its columns, a value with quotes, commas, a semicolon, a line break and letters
// beyond ASCII as it came; Google's layout, for another program, leaves them out.
TEST(KeptColumns, GoBackInVCardAndInOutlooksLayout) {
    test::TempDir dir;
    importInto(dir.path(), test::readBytes(test::exchangeFixture("peers/outlook_kept.csv")));
    const std::vector<CardData> cards = readAllCards(dir.path());
    ASSERT_EQ(cards.size(), 2u);
    const std::vector<std::string> kept = keptLines(cards[0].extras);
    ASSERT_EQ(kept.size(), 4u);

    std::string vcard = exportCards(dir.path(), Format::VCard);
    for (std::size_t fold; (fold = vcard.find("\r\n ")) != std::string::npos;) vcard.erase(fold, 3);
    for (const std::string& line : kept) EXPECT_NE(vcard.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    const ReadFile fromVCard = readCards(vcard, std::nullopt, test::kImportDate);
    const std::vector<std::vector<std::string>> expected = {kept, keptLines(cards[1].extras)};
    EXPECT_EQ(keptLinesOf(fromVCard), expected);

    const std::string outlook = writeCsvFor(cards, CsvDialect::Outlook);
    const std::string header = outlook.substr(0, outlook.find("\r\n"));
    EXPECT_TRUE(header.ends_with("\"Web Page\",\"Gender\",\"Sensitivity\",\"User 1\",\"Zone: \"\"A\"\", B; C\"")) << header;
    EXPECT_NE(outlook.find(",\"Male\",\"Private\",\"Gr\u00f6\u00dfe \"\"XL\"\", rot; neu\nzweite Zeile\",\"north\"\r\n"),
              std::string::npos)
        << outlook;
    EXPECT_NE(outlook.find(",\"\",\"\",\"\",\"'=1+2\"\r\n"), std::string::npos) << outlook;  // guarded, empty cells empty
    const ReadFile fromOutlook = readCards(outlook, std::nullopt, test::kImportDate);
    EXPECT_EQ(keptLinesOf(fromOutlook), expected);

    const std::string google = writeCsvFor(cards, CsvDialect::Google);
    EXPECT_EQ(google.find("Gender"), std::string::npos) << google;
    EXPECT_EQ(google.find("north"), std::string::npos) << google;
}

// Columns a user added to our own layout come back as columns, after ours, sorted by name, and
// the round trip gives the same files byte for byte; Outlook's layout leaves them out.
TEST(KeptColumns, OurOwnLayoutsAddedColumnsComeBackByteForByte) {
    test::TempDir from;
    importInto(from.path(),
               "Last Name,First Name,Shoe Size,Remarks,Aisle\r\n"
               "Lee,Ann,44,Tall,\"B; \"\"7\"\", left\nnear caf\u00e9\"\r\n"
               "Roe,Bo,,,3\r\n");
    const std::vector<std::string> ann = readCompanion(from.path(), "1");
    EXPECT_EQ(ann, (std::vector<std::string>{
                       "X-QCF-COLUMN;X-QCF-FROM=qcf;X-QCF-NAME=Aisle:B\\; \"7\"\\, left\\nnear caf\u00e9",
                       "X-QCF-COLUMN;X-QCF-FROM=qcf;X-QCF-NAME=Shoe Size:44"}));
    const std::string csv = exportCards(from.path(), Format::Csv);
    const std::string header = csv.substr(0, csv.find("\r\n"));
    EXPECT_TRUE(header.ends_with("\"vCard Properties\",\"Aisle\",\"Shoe Size\"")) << header;
    EXPECT_EQ(csv.find("X-QCF-COLUMN"), std::string::npos) << csv;  // in its column, not among the lines
    test::TempDir to;
    importInto(to.path(), csv);
    EXPECT_EQ(filesIn(to.path()), filesIn(from.path()));
    EXPECT_EQ(writeCsvFor(readAllCards(from.path()), CsvDialect::Outlook).find("Aisle"), std::string::npos);
}

// Lines of our own kept columns in any order, twice under one name, named like a formula, or in
// a form a column would not give back (an unescaped comma, a name our layout reads as a field),
// come back from our CSV as the card had them: export and import make each other that promise.
TEST(KeptColumns, LinesInAnyFormComeBackFromOurCsvAsTheyWere) {
    const std::string text =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann\r\n"
        "X-QCF-COLUMN;X-QCF-FROM=qcf;X-QCF-NAME=Zeta:2\r\n"
        "X-QCF-COLUMN;X-QCF-FROM=qcf;X-QCF-NAME=Alpha:1\r\n"
        "EMAIL:ann@example.com\r\n"
        "X-QCF-COLUMN;X-QCF-FROM=qcf;X-QCF-NAME=Zeta:1\r\n"
        "X-QCF-COLUMN;X-QCF-FROM=qcf;X-QCF-NAME=Alpha:a,b\r\n"
        "X-QCF-COLUMN;X-QCF-FROM=qcf;X-QCF-NAME=Last Name:x\r\n"
        "X-QCF-COLUMN;X-QCF-FROM=outlook;X-QCF-NAME=Gender:Female\r\n"
        "X-QCF-COLUMN;X-QCF-FROM=qcf;X-QCF-NAME=@sum:=1\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bo\r\nX-QCF-COLUMN;X-QCF-FROM=qcf;X-QCF-NAME=Beta:b\r\nEND:VCARD\r\n";
    const ReadFile read = readCards(text, std::nullopt, test::kImportDate);
    std::vector<CardData> cards;
    for (const ReadCard& card : read.cards) {
        ASSERT_TRUE(card.card) << card.refusal;
        cards.push_back(*card.card);
    }
    const std::string csv = writeCsv(cards);
    const std::string header = csv.substr(0, csv.find("\r\n"));
    // A name a spreadsheet would run is guarded as a value is.
    EXPECT_TRUE(header.ends_with("\"vCard Properties\",\"'@sum\",\"Alpha\",\"Beta\",\"Zeta\",\"Zeta\"")) << header;
    const ReadFile again = readCards(csv, std::nullopt, test::kImportDate);
    ASSERT_EQ(again.cards.size(), cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        ASSERT_TRUE(again.cards[i].card) << again.cards[i].refusal;
        EXPECT_EQ(again.cards[i].card->extras, cards[i].extras);
        EXPECT_EQ(*again.cards[i].card, cards[i]);
    }
}

// Categories go to Google as its Labels: myContacts first, a system group with its "* ", the
// rest by name; and they read back as they were.
TEST(GoogleLabels, CategoriesGoOutInGooglesForm) {
    const ReadFile read = readCards(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann\r\nORG:Cafe\r\nCATEGORIES:starred,Smith\\, Inc.\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Bo\r\nORG:Bar\r\nEND:VCARD\r\n",
        std::nullopt, test::kImportDate);
    std::vector<CardData> cards;
    for (const ReadCard& card : read.cards) {
        ASSERT_TRUE(card.card) << card.refusal;
        cards.push_back(*card.card);
    }
    const std::string google = writeCsvFor(cards, CsvDialect::Google);
    EXPECT_NE(google.find(",\"* myContacts ::: * starred ::: Smith, Inc.\","), std::string::npos) << google;
    EXPECT_NE(google.find(",\"Roe\",\"\",\"\",\"\",\"Bar\",\"\",\"\",\"\",\"\",\"* myContacts\","), std::string::npos)
        << google;
    const ReadFile again = readCards(google, std::nullopt, test::kImportDate);
    ASSERT_EQ(again.cards.size(), 2u);
    ASSERT_TRUE(again.cards[0].card && again.cards[1].card);
    EXPECT_EQ(std::count(again.cards[0].card->extras.begin(), again.cards[0].card->extras.end(),
                         "CATEGORIES:starred,Smith\\, Inc."),
              1);
    for (const std::string& line : again.cards[1].card->extras) EXPECT_FALSE(line.starts_with("CATEGORIES")) << line;
}

}  // namespace
}  // namespace qcf::exchange
