/*
 * These tests check that a contact record is written to QCF<n>.DAT as one CRLF-ended line of
 * sixteen quoted, comma-separated values and reads back equal. They also check that a file with
 * fewer values reads as past the end, and that refused card numbers touch no file. Compact date
 * texts are shown with slashes and built from a year, month and day. Each test works in its own
 * TempDir.
 */
#include "store/card_file.h"

#include <gtest/gtest.h>

#include <string>

#include "store/store_error.h"
#include "support/test_support.h"

namespace qcf {
namespace {

using test::readBytes;
using test::storeErrorOf;
using test::TempDir;
using test::writeBytes;

// Values sit in card file order; the commas inside company and remarks check that quoting keeps
// each one a single value.
ContactRecord sampleRecord() {
    ContactRecord r;
    r.lastName = "Smith";
    r.firstName = "John";
    r.company = "Acme, Inc.";
    r.address = "12 Main St";
    r.city = "Springfield";
    r.state = "IL";
    r.zip = "62701-0000";
    r.businessPhone = "555-123-4567";
    r.homePhone = "555-765-4321";
    r.fax = "000-000-0000";
    r.lastContactDate = "121093";
    r.flag = "Y";
    r.flagDate = "010294";
    r.originalRecordDate = "113093";
    r.remarks = "Call back, after 5";
    r.title = "Buyer";
    return r;
}

// The whole card as sampleRecord writes it: every value quoted, no spaces between, CRLF at the
// end.
const std::string kSampleLine =
    "\"Smith\",\"John\",\"Acme, Inc.\",\"12 Main St\",\"Springfield\",\"IL\",\"62701-0000\","
    "\"555-123-4567\",\"555-765-4321\",\"000-000-0000\",\"121093\",\"Y\",\"010294\",\"113093\","
    "\"Call back, after 5\",\"Buyer\"\r\n";

TEST(CardFile, WritesOneLineInCardFileOrder) {
    TempDir dir;
    writeCardFile(dir.path(), "12", sampleRecord(), true);
    EXPECT_EQ(readBytes(dir / "QCF12.DAT"), kSampleLine);
}

TEST(CardFile, ReadsBackWhatWasWritten) {
    TempDir dir;
    ContactRecord blanks;
    blanks.lastName = "Only";
    blanks.firstName = "  ";
    blanks.zip = "00000-0000";
    blanks.flag = "N";
    blanks.flagDate = "000000";
    // The second record's blank and zero-filled fields, and its two-space first name, must come
    // back unchanged.
    for (const ContactRecord& record : {sampleRecord(), blanks}) {
        writeCardFile(dir.path(), "3", record, false);
        EXPECT_EQ(readCardFile(dir.path(), "3"), record);
    }
}

TEST(CardFile, ReadsHandWrittenLine) {
    TempDir dir;
    writeBytes(dir / "QCF5.DAT", kSampleLine);
    EXPECT_EQ(readCardFile(dir.path(), "5"), sampleRecord());
}

TEST(CardFile, NewCardReplacesAnExistingFile) {
    TempDir dir;
    // The old file is 5000 bytes, far longer than the new line, so an equal result shows the file
    // was replaced rather than overwritten in place with an old tail left behind.
    writeBytes(dir / "QCF2.DAT", std::string(5000, 'x'));
    writeCardFile(dir.path(), "2", sampleRecord(), true);
    EXPECT_EQ(readBytes(dir / "QCF2.DAT"), kSampleLine);
}

TEST(CardFile, QuoteInAFieldKeepsSixteenValues) {
    TempDir dir;
    ContactRecord record = sampleRecord();
    // A raw double quote would end the value early and shift every later field; reading back gives
    // single quotes, and the title still arrives in the sixteenth value.
    record.company = "The \"Best\" Co";
    writeCardFile(dir.path(), "1", record, true);
    const ContactRecord back = readCardFile(dir.path(), "1");
    EXPECT_EQ(back.company, "The 'Best' Co");
    EXPECT_EQ(back.title, "Buyer");
}

TEST(CardFile, MissingFileIsNotFound) {
    TempDir dir;
    EXPECT_EQ(storeErrorOf([&] { readCardFile(dir.path(), "9"); }), "File not found");
}

TEST(CardFile, FewerThanSixteenValuesIsPastEnd) {
    TempDir dir;
    // Only three of the sixteen values are present.
    writeBytes(dir / "QCF4.DAT", "\"a\",\"b\",\"c\"\r\n");
    EXPECT_EQ(storeErrorOf([&] { readCardFile(dir.path(), "4"); }), "Input past end of file");
}

struct FileNameCase {
    std::string number;
    std::string fileName;  // empty: refused
};

class CardFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(CardFileNameTest, PlainNumbersOnly) {
    const FileNameCase& c = GetParam();
    if (c.fileName.empty()) {
        // rfind with position 0 checks only that the message starts with this text, whatever
        // follows it.
        EXPECT_EQ(storeErrorOf([&] { cardFileName(c.number); }).rfind("Damaged index QCF.DAT", 0), 0u);
    } else {
        EXPECT_EQ(cardFileName(c.number), c.fileName);
    }
}

INSTANTIATE_TEST_SUITE_P(Numbers, CardFileNameTest,
                         ::testing::Values(FileNameCase{"12", "QCF12.DAT"}, FileNameCase{"1", "QCF1.DAT"},
                                           FileNameCase{"750", "QCF750.DAT"}, FileNameCase{"", ""},
                                           FileNameCase{"../1", ""}, FileNameCase{"1 ", ""},
                                           FileNameCase{"x", ""}));

// A refused number must not reach the file system at all.
TEST(CardFile, DamagedNumberTouchesNoFile) {
    TempDir dir;
    EXPECT_THROW(readCardFile(dir.path(), "7a"), StoreError);
    EXPECT_THROW(writeCardFile(dir.path(), "7a", sampleRecord(), true), StoreError);
    // is_empty shows that neither call created a file, not even an empty or temporary one.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

struct DisplayCase {
    std::string stored;
    std::string shown;
};

class CompactDateDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(CompactDateDisplayTest, ShowsPairsWithSlashes) {
    EXPECT_EQ(compactDateDisplay(GetParam().stored), GetParam().shown);
}

// The text is cut into pairs at 0, 2 and 4 and joined with slashes, with no check of its
// characters. For example, "121" gives "12", "1", "" and so "12/1/"; anything past six characters
// is dropped.
INSTANTIATE_TEST_SUITE_P(Texts, CompactDateDisplayTest,
                         ::testing::Values(DisplayCase{"121093", "12/10/93"}, DisplayCase{"000000", "00/00/00"},
                                           DisplayCase{"1210", "12/10/"}, DisplayCase{"121", "12/1/"},
                                           DisplayCase{"1", "1//"}, DisplayCase{"", "//"},
                                           DisplayCase{"12101993", "12/10/19"},
                                           DisplayCase{"12-10-93", "12/-1/0-"}));

// Only the year's last two digits are kept, so 2000 gives "00"; month and day are padded to two
// digits.
TEST(CompactDateOf, TwoDigitsEachMonthDayYear) {
    EXPECT_EQ(compactDateOf(1993, 12, 10), "121093");
    EXPECT_EQ(compactDateOf(2001, 1, 2), "010201");
    EXPECT_EQ(compactDateOf(2000, 2, 29), "022900");
}

}  // namespace
}  // namespace qcf
