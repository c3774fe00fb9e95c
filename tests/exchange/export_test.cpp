// Export: the card file's own files as targets, a damaged log, and CSV cells a spreadsheet
// would run.
#include <gtest/gtest.h>

#include <unistd.h>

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

}  // namespace
}  // namespace qcf::exchange
