/*
 * Tests for the card index QCF.DAT: its four-column quoted lines, loading and parsing, and the
 * writers appendIndexRow, updateIndexRow and saveEditedCard. Each test builds files in a TempDir
 * with writeBytes, often from linesOf, then calls the store functions. It compares the bytes read
 * back, and the returned or in-memory rows, against parseIndex of the expected bytes. Several
 * tests change QCF.DAT between a load and a write, as another copy of the program would, to show
 * that writers read the file again rather than trusting the index in memory. Write failures are
 * provoked in a ChildProcess under a file-size limit, and the test then checks that the directory
 * is as it was.
 */
#include "store/record_index.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "store/store_error.h"
#include "store/values.h"
#include "store_test_support.h"
#include "support/test_support.h"

namespace qcf {
namespace {

using test::readBytes;
using test::storeErrorOf;
using test::TempDir;
using test::writeBytes;
using test::StoreFailure;
using test::storeFailureOf;

// Builds one index line in the written format: four cells in double quotes, comma separated, ended
// by CR LF. For example indexLine("3", "A", "B", "C") gives "\"3\",\"A\",\"B\",\"C\"\r\n". No cell
// is escaped, so arguments holding a double quote are not whole lines of the format.
std::string indexLine(const std::string& number, const std::string& last, const std::string& first,
                      const std::string& company) {
    return "\"" + number + "\",\"" + last + "\",\"" + first + "\",\"" + company + "\"\r\n";
}

// Rows 1 to count whose number equals their position, last name "L" plus that number, first name
// "F" and company "C". linesOf(2) is the lines for ("1","L1") and ("2","L2"), and a count of zero
// gives an empty string.
std::string linesOf(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) bytes += indexLine(std::to_string(i), "L" + std::to_string(i), "F", "C");
    return bytes;
}

// The output of formatIndex is compared byte for byte before it is loaded back, so blanks, commas
// and '&' inside quotes survive both ways.
TEST(IndexFile, RoundTripKeepsExactBytesAndTexts) {
    TempDir dir;
    RecordIndex index;
    index.rows = {
        {"1", "Smith", "   ", "Acme, Inc."},
        {"2", "", "Ann", ""},
        {"3", "O'Hara", "Sean", "Bits & Bytes"},
    };
    const std::string bytes = formatIndex(index);
    EXPECT_EQ(bytes,
              "\"1\",\"Smith\",\"   \",\"Acme, Inc.\"\r\n"
              "\"2\",\"\",\"Ann\",\"\"\r\n"
              "\"3\",\"O'Hara\",\"Sean\",\"Bits & Bytes\"\r\n");
    writeBytes(dir / "QCF.DAT", bytes);

    const RecordIndex loaded = loadIndex(dir.path());
    EXPECT_EQ(loaded.count(), 3);
    EXPECT_EQ(loaded.rows, index.rows);
}

// A present but empty file is a valid index of zero rows, unlike a missing file in the next test.
TEST(IndexFile, EmptyFileIsAnIndexOfNoCards) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", "");
    EXPECT_EQ(loadIndex(dir.path()).count(), 0);
}

// storeErrorOf yields only the error's text; storeFailureOf in later tests checks the kind as
// well.
TEST(IndexFile, MissingFileIsNotFound) {
    TempDir dir;
    EXPECT_EQ(storeErrorOf([&] { loadIndex(dir.path()); }), "File not found");
}

TEST(IndexFile, HandWrittenUnquotedLineIsTrimmed) {
    // Unquoted cells lose their surrounding blanks but keep inner ones: "  Smith " becomes
    // "Smith", while "Acme Co" stays as it is.
    const RecordIndex index = parseIndex("1 ,  Smith , John  ,Acme Co\r\n");
    ASSERT_EQ(index.count(), 1);
    EXPECT_EQ(index.rows[0], (IndexRow{"1", "Smith", "John", "Acme Co"}));
}

// The number column is used as it stands, even when it differs from the row.
TEST(IndexFile, NumberColumnIsKeptAsWritten) {
    // Rows 5 and 6 hold "7" and "007". Neither is renumbered to its position, and "007" keeps its
    // zeros.
    const RecordIndex index = parseIndex(linesOf(4) + indexLine("7", "Seven", "", "") + indexLine("007", "Z", "", ""));
    ASSERT_EQ(index.count(), 6);
    EXPECT_EQ(index.row(5)->number, "7");
    EXPECT_EQ(index.row(6)->number, "007");
}

// formatIndex turns the double quote into a single quote so the cell cannot close early, and the
// next row still parses as its own four columns.
TEST(IndexFile, QuoteInANameKeepsTheColumns) {
    RecordIndex index;
    index.rows = {{"1", "O\"Neil", "Jo", "X"}, {"2", "B", "C", "D"}};
    const RecordIndex loaded = parseIndex(formatIndex(index));
    ASSERT_EQ(loaded.count(), 2);
    EXPECT_EQ(loaded.rows[0], (IndexRow{"1", "O'Neil", "Jo", "X"}));
    EXPECT_EQ(loaded.rows[1], index.rows[1]);
}

// One malformed index: the bytes given to parseIndex and the exact error text expected.
struct BrokenIndexCase {
    const char* name;
    std::string bytes;
    std::string error;
};

class BrokenIndexTest : public ::testing::TestWithParam<BrokenIndexCase> {};

TEST_P(BrokenIndexTest, IsRefusedWithItsReason) {
    EXPECT_EQ(storeErrorOf([&] { parseIndex(GetParam().bytes); }), GetParam().error);
}

// An empty last line or a line of fewer than four cells reads past the end of the input. One line
// over kIndexCapacity is refused by count, and that message names 750.
const BrokenIndexCase kBrokenIndexCases[] = {
    {"EndsInEmptyLine", linesOf(2) + "\r\n", "Input past end of file"},
    {"LastLineShort", linesOf(2) + "\"3\",\"Smith\",\"John\"\r\n", "Input past end of file"},
    {"LastLineShortWithoutLineEnd", linesOf(1) + "\"2\"", "Input past end of file"},
    {"MoreLinesThanCapacity", linesOf(kIndexCapacity + 1),
     "QCF.DAT holds more than 750 cards, the most this program can keep"},
};

INSTANTIATE_TEST_SUITE_P(Files, BrokenIndexTest, ::testing::ValuesIn(kBrokenIndexCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Exactly kIndexCapacity lines load. Row kIndexCapacity having the last name "L750" shows that the
// capacity is 750.
TEST(IndexFile, FullIndexLoads) {
    const RecordIndex index = parseIndex(linesOf(kIndexCapacity));
    EXPECT_EQ(index.count(), kIndexCapacity);
    EXPECT_EQ(index.row(kIndexCapacity)->lastName, "L750");
}

// plain is what isPlainRecordNumber must return. shown is the number as the error text prints it,
// left empty when it is the number itself.
struct NumberCase {
    std::string number;
    bool plain;
    std::string shown = "";  // as the message shows it, when it differs
};

class RecordNumberTest : public ::testing::TestWithParam<NumberCase> {};

// A number column that could name any file but the card's own is a damaged index.
TEST_P(RecordNumberTest, OnlyPlainDigitsNameACard) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(isPlainRecordNumber(c.number), c.plain);
    const std::string bytes = linesOf(1) + indexLine(c.number, "X", "Y", "Z");
    if (c.plain) {
        EXPECT_EQ(parseIndex(bytes).row(2)->number, c.number);
    } else {
        // The empty number falls back to itself here, so its message quotes nothing: "".
        const std::string shown = c.shown.empty() ? c.number : c.shown;
        EXPECT_EQ(storeFailureOf([&] { parseIndex(bytes); }),
                  (StoreFailure{StoreErrorKind::Damaged,
                                "Damaged index QCF.DAT: line 2 has the record number \"" + shown + "\""}));
    }
}

// Only digits are plain, with "0" and leading zeros allowed. Signs, blanks, dots and slashes are
// refused. Unprintable bytes are printed as \x and two uppercase hex digits, so a tab before 1
// shows as "\x091". The two-argument std::string keeps the NUL byte, which a plain literal would
// end at.
const NumberCase kNumberCases[] = {
    {"1", true},      {"750", true},    {"0", true},      {"007", true},  {"", false},
    {"../x", false},  {" 7", false},    {"7 ", false},    {"7a", false},  {"-1", false},
    {"+3", false},    {"1.5", false},   {"/etc/passwd", false}, {"1/2", false}, {"\t1", false, "\\x091"},
    // Unprintable bytes are named, not shown as glyphs.
    {"1\x1A", false, "1\\x1A"}, {std::string("\0" "7", 2), false, "\\x007"}, {"7\x7F", false, "7\\x7F"},
};

INSTANTIATE_TEST_SUITE_P(Numbers, RecordNumberTest, ::testing::ValuesIn(kNumberCases));

// row takes a one-based long long position. Any value outside 1..count, including 0, -1 and 1 <<
// 40, gives nullptr instead of wrapping or reading past the rows.
TEST(RecordIndex, RowIsNullOutsideOneToCount) {
    const RecordIndex index = parseIndex(linesOf(3));
    for (long long r : {-1LL, 0LL, 4LL, 1LL << 40}) EXPECT_EQ(index.row(r), nullptr) << r;
    for (long long r : {1LL, 2LL, 3LL}) {
        ASSERT_NE(index.row(r), nullptr) << r;
        EXPECT_EQ(index.row(r)->number, std::to_string(r));
    }
}

// After releaseIndex the index reports no rows and row(1) is null.
TEST(RecordIndex, ReleaseEmptiesIt) {
    RecordIndex index = parseIndex(linesOf(3));
    releaseIndex(index);
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(index.row(1), nullptr);
}

// appendIndexRow returns the new row's one-based position. The index it was given ends up equal to
// a fresh load of the file.
TEST(AppendIndexRow, FirstCardOfAnEmptyIndexIsNumberOne) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", "");
    RecordIndex index = loadIndex(dir.path());
    EXPECT_EQ(appendIndexRow(dir.path(), index, "Smith", "", "Acme, Inc."), 1);
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), indexLine("1", "Smith", "", "Acme, Inc."));
    EXPECT_EQ(index.rows, loadIndex(dir.path()).rows);
}

// Another copy of the program added a card after this one loaded the index.
TEST(AppendIndexRow, KeepsARowAnotherWriterAdded) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", linesOf(2));
    RecordIndex index = loadIndex(dir.path());
    // The file now holds three rows, while the index in memory still holds two.
    writeBytes(dir / "QCF.DAT", linesOf(2) + indexLine("3", "Other", "Copy", "Elsewhere"));

    // The append works from the file as it is now, so the new card lands on row 4 and row 3 is
    // kept. The in-memory index is replaced by the file's rows.
    EXPECT_EQ(appendIndexRow(dir.path(), index, "Mine", "Me", "Here"), 4);
    const std::string expected = linesOf(2) + indexLine("3", "Other", "Copy", "Elsewhere") +
                                 indexLine("4", "Mine", "Me", "Here");
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), expected);
    EXPECT_EQ(index.rows, parseIndex(expected).rows);
}

// The in-memory row holds the single quote that the file holds, so memory and disk agree without a
// reload.
TEST(AppendIndexRow, NewRowHoldsWhatTheFileHolds) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", "");
    RecordIndex index;
    appendIndexRow(dir.path(), index, "Say \"Hi\"", "A", "B");
    ASSERT_EQ(index.count(), 1);
    EXPECT_EQ(index.rows[0].lastName, "Say 'Hi'");
    EXPECT_EQ(index.rows, loadIndex(dir.path()).rows);
}

// A full index is refused before anything is written: both the file bytes and the row count stay
// the same.
TEST(AppendIndexRow, FullIndexRefusesTheCardAndKeepsTheFile) {
    TempDir dir;
    const std::string full = linesOf(kIndexCapacity);
    writeBytes(dir / "QCF.DAT", full);
    RecordIndex index = loadIndex(dir.path());
    EXPECT_EQ(storeErrorOf([&] { appendIndexRow(dir.path(), index, "One", "Too", "Many"); }),
              "The card file is full: it holds 750 cards, the most this program can keep");
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), full);
    EXPECT_EQ(index.count(), kIndexCapacity);
}



// An interrupted new card must never leave an index row without its card file.
TEST(AppendIndexRow, WritesTheRowAndAFirstCardFile) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", linesOf(2));
    RecordIndex index = loadIndex(dir.path());
    const ContactRecord card = test::firstCardOf("Smith", "", "Acme, Inc.");

    EXPECT_EQ(appendIndexRow(dir.path(), index, card), 3);
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), linesOf(2) + indexLine("3", "Smith", "", "Acme, Inc."));
    // A card file is one quoted line of the record's sixteen fields, in order, ended by CR LF.
    EXPECT_EQ(readBytes(dir / "QCF3.DAT"),
              "\"Smith\",\"\",\"Acme, Inc.\",\"\",\"\",\"\",\"00000-0000\",\"\",\"\",\"\",\"\",\"N\","
              "\"000000\",\"121226\",\"\",\"\"\r\n");
    EXPECT_EQ(index.rows, loadIndex(dir.path()).rows);
}

// The form's older entry point gives the same row and a card file of the names alone.
TEST(AppendIndexRow, NamesOnlyFormAlsoWritesAFirstCardFile) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", linesOf(1));
    RecordIndex index;
    EXPECT_EQ(appendIndexRow(dir.path(), index, "Smith", "Jo", "Acme"), 2);
    ContactRecord expected = test::firstCardOf("Smith", "Jo", "Acme");
    // The names-only form leaves originalRecordDate empty, unlike firstCardOf, so the expected
    // card clears that field.
    expected.originalRecordDate = "";
    EXPECT_EQ(readCardFile(dir.path(), "2"), expected);
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), linesOf(1) + indexLine("2", "Smith", "Jo", "Acme"));
}

// The card file is written before the row that lists it: when it cannot be written, the index
// does not list the card.
TEST(AppendIndexRow, CardFileThatCannotBeWrittenAddsNoRow) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", linesOf(2));
    // A directory named QCF3.DAT makes opening the card file fail with "Is a directory" before the
    // index is written.
    std::filesystem::create_directory(dir / "QCF3.DAT");
    RecordIndex index = loadIndex(dir.path());

    EXPECT_EQ(storeFailureOf([&] { appendIndexRow(dir.path(), index, test::firstCardOf("Smith", "", "")); }),
              (StoreFailure{StoreErrorKind::Io, "Cannot open QCF3.DAT: Is a directory"}));
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), linesOf(2));
    EXPECT_EQ(index.count(), 2);
}

// A failed index write after the card file is in: the card file goes again, so the failed
// save leaves the directory as it was, and the next card takes the number.
TEST(AppendIndexRow, IndexThatCannotBeWrittenTakesTheCardFileAway) {
    TempDir dir;
    // Forty lines go over the 600-byte limit set below, so rewriting QCF.DAT fails while a single
    // card file still fits.
    const std::string index40 = linesOf(40);  // larger than the size limit below, unlike a card
    writeBytes(dir / "QCF.DAT", index40);
    ASSERT_GT(index40.size(), 600u);

    // Run in a child so that the size limit and the ignored SIGXFSZ stay out of the test process.
    // With SIGXFSZ ignored, an oversized write returns an error instead of ending the process.
    test::ChildProcess child([&](const auto&) -> std::string {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{600, 600};
        // Exit code 4 marks a failed setrlimit and cannot be mistaken for the exit code of a store
        // error.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
        RecordIndex index;
        appendIndexRow(dir.path(), index, test::firstCardOf("Lost", "", ""));
        return "appended";
    });
    const auto outcome = child.finish();
    EXPECT_EQ(outcome.exitCode, test::ChildProcess::exitCodeOf(StoreErrorKind::Io)) << outcome.report;
    EXPECT_EQ(outcome.report, "Could not save QCF.DAT: File too large");
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), index40);
    // Only QCF.DAT is left: QCF41.DAT, written first, was removed after the index write failed.
    EXPECT_EQ(test::namesIn(dir.path()), std::set<std::string>{"QCF.DAT"});

    RecordIndex index = loadIndex(dir.path());
    // Number 41 is free again, so the next card takes it and both its file and its row are
    // readable.
    EXPECT_EQ(appendIndexRow(dir.path(), index, test::firstCardOf("Kept", "", "")), 41);
    EXPECT_EQ(readCardFile(dir.path(), "41").lastName, "Kept");
    EXPECT_EQ(index.row(41)->lastName, "Kept");
}

// A kill between the card file and the row leaves a card file that no row names; the next new
// card replaces it whole.
TEST(AppendIndexRow, ReplacesACardFileNoRowNames) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", linesOf(2));
    writeBytes(dir / "QCF3.DAT", "left by a kill");
    RecordIndex index;
    // Number 3 is used although QCF3.DAT exists, because no row holds 3. The stray file is
    // overwritten whole with the new card.
    EXPECT_EQ(appendIndexRow(dir.path(), index, test::firstCardOf("New", "", "")), 3);
    EXPECT_EQ(readCardFile(dir.path(), "3").lastName, "New");
}

// One numbering case: the index's number column row by row, and the number the next card must get.
struct NumberingCase {
    const char* name;
    std::vector<std::string> numbers;  // the index's number column, row by row
    std::string expected;
};

class NewRecordNumberTest : public ::testing::TestWithParam<NumberingCase> {};

// A new card is numbered by its row unless a row already has that number: then it goes above
// every number in the index, and no other card's files are touched.
TEST_P(NewRecordNumberTest, NeverTakesANumberARowHolds) {
    // Each number also gets a card file and a log file with marker contents, checked at the end to
    // show that the append left them alone.
    TempDir dir;
    std::string bytes;
    for (const std::string& n : GetParam().numbers) {
        bytes += indexLine(n, "Card" + n, "", "");
        writeBytes(dir / ("QCF" + n + ".DAT"), "card " + n);
        writeBytes(dir / ("QCFRL" + n + ".DAT"), "log " + n);
    }
    writeBytes(dir / "QCF.DAT", bytes);
    RecordIndex index = loadIndex(dir.path());
    EXPECT_EQ(newRecordNumber(index), GetParam().expected);

    // The returned row is the position count + 1, while the number stored in it may differ from
    // that position.
    const int row = appendIndexRow(dir.path(), index, test::firstCardOf("New", "", ""));
    EXPECT_EQ(row, static_cast<int>(GetParam().numbers.size()) + 1);
    EXPECT_EQ(index.row(row)->number, GetParam().expected);
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), bytes + indexLine(GetParam().expected, "New", "", ""));
    for (const std::string& n : GetParam().numbers) {
        EXPECT_EQ(readBytes(dir / ("QCF" + n + ".DAT")), "card " + n);
        EXPECT_EQ(readBytes(dir / ("QCFRL" + n + ".DAT")), "log " + n);
    }
}

// Worked cases. In {"1","3"}, position 3 is held by row 2, so the number is one above the highest:
// 4. In {"7","9"}, position 3 is free, so it is "3". "03" is a different string and file name from
// "3", so 3 stays free. In {"4","007","2"}, position 4 is taken and "007" counts as 7, giving 8.
// Numbers longer than any integer are still compared and raised by one digit-wise.
const NumberingCase kNumberingCases[] = {
    {"InOrder", {"1", "2"}, "3"},
    {"AGap", {"1", "3"}, "4"},
    {"TakenFarAhead", {"4", "9", "5"}, "10"},
    {"NumbersAboveTheRowsButNotTheNext", {"7", "9"}, "3"},
    {"LeadingZerosNameOtherFiles", {"1", "03"}, "3"},
    {"LeadingZerosCountAsTheirValue", {"4", "007", "2"}, "8"},
    {"PastEveryNine", {"99", "3"}, "100"},
    {"LongerThanAnyInteger", {"3", "99999999999999999999999"}, "100000000000000000000000"},
};

INSTANTIATE_TEST_SUITE_P(Numbers, NewRecordNumberTest, ::testing::ValuesIn(kNumberingCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A full index writes no card file, and the refusal has the Io kind here.
TEST(AppendIndexRow, FullIndexWritesNoCardFile) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", linesOf(kIndexCapacity));
    RecordIndex index;
    EXPECT_EQ(storeFailureOf([&] { appendIndexRow(dir.path(), index, test::firstCardOf("One", "Too", "Many")); }).kind,
              StoreErrorKind::Io);
    EXPECT_EQ(test::namesIn(dir.path()), std::set<std::string>{"QCF.DAT"});
}

// write calls one writer against a directory holding a card file but no QCF.DAT.
struct MissingIndexCase {
    const char* name;
    std::function<void(const std::filesystem::path& dir)> write;
};

class MissingIndexTest : public ::testing::TestWithParam<MissingIndexCase> {};

// An index moved or deleted while the program runs is never made anew, and no card is touched.
TEST_P(MissingIndexTest, IsNotFoundAndNothingIsCreatedOrChanged) {
    TempDir dir;
    // formatRecordLine turns sixteen values into one card line, the same form that appendIndexRow
    // writes.
    const std::string oldCard = formatRecordLine({"Old", "Card", "", "", "", "", "", "", "", "", "", "N", "", "", "", ""});
    writeBytes(dir / "QCF1.DAT", oldCard);

    // Each writer reports NotFound instead of creating a new index.
    EXPECT_EQ(storeFailureOf([&] { GetParam().write(dir.path()); }),
              (StoreFailure{StoreErrorKind::NotFound, "File not found"}));
    EXPECT_EQ(test::namesIn(dir.path()), std::set<std::string>{"QCF1.DAT"});
    EXPECT_EQ(readBytes(dir / "QCF1.DAT"), oldCard);
}

// saveEditedCard takes the row number, the row with the text it was loaded with, the changed cells
// and the new card. Even with no changed cells it must find the index first.
const MissingIndexCase kMissingIndexCases[] = {
    {"AppendIndexRow",
     [](const auto& dir) {
         RecordIndex index;
         appendIndexRow(dir, index, test::firstCardOf("New", "", ""));
     }},
    {"AppendIndexRowByNames",
     [](const auto& dir) {
         RecordIndex index;
         appendIndexRow(dir, index, "New", "", "");
     }},
    {"UpdateIndexRow", [](const auto& dir) { updateIndexRow(dir, 1, "1", {.lastName = "New"}); }},
    {"SaveEditedCard",
     [](const auto& dir) { saveEditedCard(dir, 1, {{"1", "L1", "F", "C"}, ""}, {.lastName = "New"}, test::firstCardOf("New", "", "")); }},
    {"SaveEditedCardWithoutChanges", [](const auto& dir) { saveEditedCard(dir, 1, {{"1", "L1", "F", "C"}, ""}, {}, test::firstCardOf("New", "", "")); }},
};

INSTANTIATE_TEST_SUITE_P(Writers, MissingIndexTest, ::testing::ValuesIn(kMissingIndexCases),
                         [](const auto& test) { return std::string(test.param.name); });

// changes sets only the cells it names through designated initializers; cells it leaves unset stay
// as they are on disk.
struct UpdateCase {
    const char* name;
    IndexCellChanges changes;
    std::string row2;  // line 2 of the index afterwards
};

class UpdateIndexRowTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateIndexRowTest, ChangesOnlyTheGivenCellsOfTheRowAsOnDisk) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", linesOf(2));
    // Another copy adds a card after this one loaded the index: its row stays.
    const std::string added = indexLine("3", "Other", "Copy", "Elsewhere");
    writeBytes(dir / "QCF.DAT", linesOf(2) + added);

    // updateIndexRow reads the file again, checks that row 2 still holds "2", changes only the
    // named cells and returns the index as written.
    const RecordIndex index = updateIndexRow(dir.path(), 2, "2", GetParam().changes);
    const std::string expected = linesOf(1) + GetParam().row2 + added;
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), expected);
    EXPECT_EQ(index.rows, parseIndex(expected).rows);
}

// Blanks are written as given and are not taken for no change. A double quote in a cell is stored
// as a single quote.
const UpdateCase kUpdateCases[] = {
    {"Nothing", {}, indexLine("2", "L2", "F", "C")},
    {"LastName", {.lastName = "smith"}, indexLine("2", "smith", "F", "C")},
    {"FirstName", {.firstName = "Ann"}, indexLine("2", "L2", "Ann", "C")},
    {"Company", {.company = "Acme, Inc."}, indexLine("2", "L2", "F", "Acme, Inc.")},
    {"AllThree", {.lastName = "Doe", .firstName = "Jo", .company = "Bits"}, indexLine("2", "Doe", "Jo", "Bits")},
    {"Blanks", {.lastName = "  "}, indexLine("2", "  ", "F", "C")},
    {"AQuote", {.company = "Say \"Hi\""}, indexLine("2", "L2", "F", "Say 'Hi'")},
};

INSTANTIATE_TEST_SUITE_P(Cells, UpdateIndexRowTest, ::testing::ValuesIn(kUpdateCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Without a change the index file is not replaced (a replaced file is a new inode).
TEST(UpdateIndexRow, WithoutChangesWritesNothing) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", linesOf(2));
    struct stat before {};
    struct stat after {};
    ASSERT_EQ(::stat((dir / "QCF.DAT").c_str(), &before), 0);
    updateIndexRow(dir.path(), 1, "1", {});
    ASSERT_EQ(::stat((dir / "QCF.DAT").c_str(), &after), 0);
    // The same inode shows that the file was left in place when there were no changes.
    EXPECT_EQ(before.st_ino, after.st_ino);
    updateIndexRow(dir.path(), 1, "1", {.firstName = "G"});
    ASSERT_EQ(::stat((dir / "QCF.DAT").c_str(), &after), 0);
    // A change gives a new inode: the index is replaced by another file, not rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
}

// The row to edit, the card number the caller believes it holds, and the damage text expected.
struct WrongRowCase {
    int row;
    std::string number;
    std::string error;
};

class WrongRowTest : public ::testing::TestWithParam<WrongRowCase> {};

// Rows never move: a row that no longer holds the card's number is a damaged index, and neither
// the index nor the card file is written.
TEST_P(WrongRowTest, IsDamagedAndWritesNothing) {
    TempDir dir;
    // The third row holds "7", so row 3 and number "7" never match.
    const std::string bytes = linesOf(2) + indexLine("7", "Seven", "", "");
    writeBytes(dir / "QCF.DAT", bytes);
    // A marker card file that must still hold "old" after both refusals.
    writeBytes(dir / ("QCF" + GetParam().number + ".DAT"), "old");
    const StoreFailure expected{StoreErrorKind::Damaged, GetParam().error};

    EXPECT_EQ(storeFailureOf([&] { updateIndexRow(dir.path(), GetParam().row, GetParam().number, {.lastName = "X"}); }),
              expected);
    EXPECT_EQ(storeFailureOf([&] {
                  saveEditedCard(dir.path(), GetParam().row, {{GetParam().number, "", "", ""}, "old"}, {},
                                 test::firstCardOf("X", "", ""));
              }),
              expected);
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), bytes);
    EXPECT_EQ(readBytes(dir / ("QCF" + GetParam().number + ".DAT")), "old");
}

// Row 3 holds "7" instead of "3". Row 2 holds "2" instead of "7". Row 4 lies past the three rows
// and row 0 comes before the first, so both are reported as gone.
INSTANTIATE_TEST_SUITE_P(
    Rows, WrongRowTest,
    ::testing::Values(WrongRowCase{3, "3", "Damaged index QCF.DAT: line 3 has the record number \"7\" instead of \"3\""},
                      WrongRowCase{2, "7", "Damaged index QCF.DAT: line 2 has the record number \"2\" instead of \"7\""},
                      WrongRowCase{4, "4", "Damaged index QCF.DAT: line 4 of card \"4\" is gone"},
                      WrongRowCase{0, "1", "Damaged index QCF.DAT: line 0 of card \"1\" is gone"}));

// A row whose number column differs from its position is edited by the number it holds.
TEST(SaveEditedCard, WritesTheChangedCellsAndTheCardNamedByTheRow) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", linesOf(2) + indexLine("7", "Seven", "", ""));
    ContactRecord card = test::firstCardOf("Seven", "Ann", "Acme");
    card.address = "No address on file.";

    // Row 3 holds the number "7", so the cells go into row 3 and the card goes to QCF7.DAT, not
    // QCF3.DAT.
    const RecordIndex index = saveEditedCard(dir.path(), 3, {{"7", "Seven", "", ""}, ""}, {.firstName = "Ann", .company = "Acme"}, card);

    const std::string expected = linesOf(2) + indexLine("7", "Seven", "Ann", "Acme");
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), expected);
    EXPECT_EQ(index.rows, parseIndex(expected).rows);
    EXPECT_EQ(readCardFile(dir.path(), "7"), card);
    // No file is named after the row's position.
    EXPECT_EQ(test::namesIn(dir.path()), (std::set<std::string>{"QCF.DAT", "QCF7.DAT"}));
}

TEST(SaveEditedCard, WithoutChangedCellsRewritesOnlyTheCard) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", linesOf(2));
    writeBytes(dir / "QCF2.DAT", "old");
    const ContactRecord card = test::firstCardOf("L2", "F", "C");

    // Empty changes leave the index bytes unchanged, while the card file is replaced.
    const RecordIndex index = saveEditedCard(dir.path(), 2, {{"2", "L2", "F", "C"}, "old"}, {}, card);
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), linesOf(2));
    EXPECT_EQ(index.rows, parseIndex(linesOf(2)).rows);
    EXPECT_EQ(readCardFile(dir.path(), "2"), card);
}

// The index and a card kept elsewhere and linked into the data directory stay linked through a
// new card and an edit, and the files they point to get the new contents.
TEST(SaveEditedCard, IndexAndCardBehindSymbolicLinksStayLinked) {
    TempDir dir;
    std::filesystem::create_directories(dir / "shared");
    std::filesystem::create_directories(dir / "data");
    writeBytes(dir / "shared" / "index.dat", linesOf(1));
    writeBytes(dir / "shared" / "card1.dat", "old");
    // The link targets are relative, so they resolve from inside the data directory.
    std::filesystem::create_symlink("../shared/index.dat", dir / "data" / "QCF.DAT");
    std::filesystem::create_symlink("../shared/card1.dat", dir / "data" / "QCF1.DAT");

    RecordIndex index;
    // The new card's file, QCF2.DAT, is created in the data directory beside the links.
    EXPECT_EQ(appendIndexRow(dir / "data", index, test::firstCardOf("New", "", "")), 2);
    saveEditedCard(dir / "data", 1, {{"1", "L1", "F", "C"}, "old"}, {.lastName = "Edited", .firstName = "F", .company = "C"},
                   test::firstCardOf("Edited", "F", "C"));

    // Both links are still links, so the writes went to their targets rather than replacing the
    // link names.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "data" / "QCF.DAT"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "data" / "QCF1.DAT"));
    EXPECT_EQ(readBytes(dir / "shared" / "index.dat"),
              indexLine("1", "Edited", "F", "C") + indexLine("2", "New", "", ""));
    const ContactRecord edited = test::firstCardOf("Edited", "F", "C");
    std::vector<std::string> values;
    for (const std::string* field : edited.fields()) values.push_back(*field);
    EXPECT_EQ(readBytes(dir / "shared" / "card1.dat"), formatRecordLine(values));
    // Nothing else is left beside the targets in the shared directory.
    EXPECT_EQ(test::namesIn(dir / "shared"), (std::set<std::string>{"index.dat", "card1.dat"}));
    EXPECT_EQ(test::namesIn(dir / "data"), (std::set<std::string>{"QCF.DAT", "QCF1.DAT", "QCF2.DAT"}));
}

}  // namespace
}  // namespace qcf
