#include "store/record_index.h"

#include <gtest/gtest.h>

#include <string>

#include "store/store_error.h"
#include "store/values.h"
#include "support/test_support.h"

namespace qcf {
namespace {

using test::readBytes;
using test::storeErrorOf;
using test::TempDir;
using test::writeBytes;

std::string indexLine(const std::string& number, const std::string& last, const std::string& first,
                      const std::string& company) {
    return "\"" + number + "\",\"" + last + "\",\"" + first + "\",\"" + company + "\"\r\n";
}

std::string linesOf(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) bytes += indexLine(std::to_string(i), "L" + std::to_string(i), "F", "C");
    return bytes;
}

TEST(IndexFile, RoundTripKeepsExactBytesAndTexts) {
    TempDir dir;
    RecordIndex index;
    index.rows = {
        {"1", "Smith", "   ", "Acme, Inc."},
        {"2", "", "Ann", ""},
        {"3", "O'Hara", "Sean", "Bits & Bytes"},
    };
    saveIndex(dir.path(), index);
    EXPECT_EQ(readBytes(dir / "QCF.DAT"),
              "\"1\",\"Smith\",\"   \",\"Acme, Inc.\"\r\n"
              "\"2\",\"\",\"Ann\",\"\"\r\n"
              "\"3\",\"O'Hara\",\"Sean\",\"Bits & Bytes\"\r\n");

    const RecordIndex loaded = loadIndex(dir.path());
    EXPECT_EQ(loaded.count(), 3);
    EXPECT_EQ(loaded.rows, index.rows);
}

TEST(IndexFile, EmptyFileIsAnIndexOfNoCards) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", "");
    EXPECT_EQ(loadIndex(dir.path()).count(), 0);
}

TEST(IndexFile, MissingFileIsNotFound) {
    TempDir dir;
    EXPECT_EQ(storeErrorOf([&] { loadIndex(dir.path()); }), "File not found");
}

TEST(IndexFile, HandWrittenUnquotedLineIsTrimmed) {
    const RecordIndex index = parseIndex("1 ,  Smith , John  ,Acme Co\r\n");
    ASSERT_EQ(index.count(), 1);
    EXPECT_EQ(index.rows[0], (IndexRow{"1", "Smith", "John", "Acme Co"}));
}

// The number column is used as it stands, even when it differs from the row.
TEST(IndexFile, NumberColumnIsKeptAsWritten) {
    const RecordIndex index = parseIndex(linesOf(4) + indexLine("7", "Seven", "", "") + indexLine("007", "Z", "", ""));
    ASSERT_EQ(index.count(), 6);
    EXPECT_EQ(index.row(5)->number, "7");
    EXPECT_EQ(index.row(6)->number, "007");
}

TEST(IndexFile, QuoteInANameKeepsTheColumns) {
    RecordIndex index;
    index.rows = {{"1", "O\"Neil", "Jo", "X"}, {"2", "B", "C", "D"}};
    const RecordIndex loaded = parseIndex(formatIndex(index));
    ASSERT_EQ(loaded.count(), 2);
    EXPECT_EQ(loaded.rows[0], (IndexRow{"1", "O'Neil", "Jo", "X"}));
    EXPECT_EQ(loaded.rows[1], index.rows[1]);
}

struct BrokenIndexCase {
    const char* name;
    std::string bytes;
    std::string error;
};

class BrokenIndexTest : public ::testing::TestWithParam<BrokenIndexCase> {};

TEST_P(BrokenIndexTest, IsRefusedWithItsReason) {
    EXPECT_EQ(storeErrorOf([&] { parseIndex(GetParam().bytes); }), GetParam().error);
}

const BrokenIndexCase kBrokenIndexCases[] = {
    {"EndsInEmptyLine", linesOf(2) + "\r\n", "Input past end of file"},
    {"LastLineShort", linesOf(2) + "\"3\",\"Smith\",\"John\"\r\n", "Input past end of file"},
    {"LastLineShortWithoutLineEnd", linesOf(1) + "\"2\"", "Input past end of file"},
    {"MoreLinesThanCapacity", linesOf(kIndexCapacity + 1),
     "QCF.DAT holds more than 750 cards, the most this program can keep"},
};

INSTANTIATE_TEST_SUITE_P(Files, BrokenIndexTest, ::testing::ValuesIn(kBrokenIndexCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(IndexFile, FullIndexLoads) {
    const RecordIndex index = parseIndex(linesOf(kIndexCapacity));
    EXPECT_EQ(index.count(), kIndexCapacity);
    EXPECT_EQ(index.row(kIndexCapacity)->lastName, "L750");
}

struct NumberCase {
    std::string number;
    bool plain;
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
        EXPECT_EQ(storeErrorOf([&] { parseIndex(bytes); }),
                  "Damaged index QCF.DAT: line 2 has the record number \"" + c.number + "\"");
    }
}

const NumberCase kNumberCases[] = {
    {"1", true},      {"750", true},    {"0", true},      {"007", true},  {"", false},
    {"../x", false},  {" 7", false},    {"7 ", false},    {"7a", false},  {"-1", false},
    {"+3", false},    {"1.5", false},   {"/etc/passwd", false}, {"1/2", false}, {"\t1", false},
};

INSTANTIATE_TEST_SUITE_P(Numbers, RecordNumberTest, ::testing::ValuesIn(kNumberCases));

TEST(RecordIndex, RowIsNullOutsideOneToCount) {
    const RecordIndex index = parseIndex(linesOf(3));
    for (long long r : {-1LL, 0LL, 4LL, 1LL << 40}) EXPECT_EQ(index.row(r), nullptr) << r;
    for (long long r : {1LL, 2LL, 3LL}) {
        ASSERT_NE(index.row(r), nullptr) << r;
        EXPECT_EQ(index.row(r)->number, std::to_string(r));
    }
}

TEST(RecordIndex, ReleaseEmptiesIt) {
    RecordIndex index = parseIndex(linesOf(3));
    releaseIndex(index);
    EXPECT_EQ(index.count(), 0);
    EXPECT_EQ(index.row(1), nullptr);
}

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
    writeBytes(dir / "QCF.DAT", linesOf(2) + indexLine("3", "Other", "Copy", "Elsewhere"));

    EXPECT_EQ(appendIndexRow(dir.path(), index, "Mine", "Me", "Here"), 4);
    const std::string expected = linesOf(2) + indexLine("3", "Other", "Copy", "Elsewhere") +
                                 indexLine("4", "Mine", "Me", "Here");
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), expected);
    EXPECT_EQ(index.rows, parseIndex(expected).rows);
}

TEST(AppendIndexRow, NewRowHoldsWhatTheFileHolds) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", "");
    RecordIndex index;
    appendIndexRow(dir.path(), index, "Say \"Hi\"", "A", "B");
    ASSERT_EQ(index.count(), 1);
    EXPECT_EQ(index.rows[0].lastName, "Say 'Hi'");
    EXPECT_EQ(index.rows, loadIndex(dir.path()).rows);
}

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

}  // namespace
}  // namespace qcf
