/*
 * Checks the printed page of one contact card: recordPrintout turns a record number, a
 * ContactRecord and its log entries into one string of CR LF ended lines that closes with a rule,
 * an end marker and a form-feed line. Each test starts from sampleRecord, whose page with an empty
 * log is thirty lines, and linesOf cuts a page back into lines for comparison. The table-driven
 * cases change one thing at a time and check only the lines that change, while every case also
 * checks the width limit and the three closing lines. A last test pushes every byte value through
 * every field and log line.
 */
#include "print/record_printout.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qcf {
namespace {

// Seventy-nine copies of one byte value; it appears under the header, above the log heading and as
// the closing line before the end marker.
const std::string kRule(79, static_cast<char>(205));
// Twenty-eight spaces, then the marker; every case checks that it is the second-last line, just
// above the form-feed line.
const std::string kEndOfRecord = std::string(28, ' ') + "===> End of record <===";

// Every field is filled so the full table shows each label. Dates are six digits that print with a
// slash after the second and fourth byte, so "121093" gives "12/10/93". The flag fields hold text
// found nowhere else, so its absence can be searched for.
ContactRecord sampleRecord() {
    ContactRecord r;
    r.lastName = "Abernathy";
    r.firstName = "Clara";
    r.company = "Quill & Sons";
    r.address = "12 Harbour Road";
    r.city = "Portsmouth";
    r.state = "NH";
    r.zip = "03801-0000";
    r.businessPhone = "603-555-0142";
    r.homePhone = "603-555-0199";
    r.fax = "603-555-0143";
    r.lastContactDate = "121093";
    r.flag = "FLAGTEXT";
    r.flagDate = "FLAGDATE";
    r.originalRecordDate = "031494";
    r.remarks = "Prefers mornings.";
    r.title = "Buyer";
    return r;
}

// The page cut at its CR LF ends; a stray CR or LF inside a line fails the test.
std::vector<std::string> linesOf(const std::string& page) {
    // from walks the page one CR LF at a time: "a\r\nb\r\n" yields "a" then "b", while a page
    // without a final CR LF reports its tail and stops.
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < page.size()) {
        const std::size_t end = page.find("\r\n", from);
        if (end == std::string::npos) {
            ADD_FAILURE() << "page does not end in CR LF: " << page.substr(from);
            break;
        }
        std::string line = page.substr(from, end - from);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare CR or LF in: " << line;
        lines.push_back(std::move(line));
        from = end + 2;
    }
    return lines;
}

// Spells out all thirty lines; the parameterised cases below list only the lines that differ from
// this page.
TEST(RecordPrintout, CardWithoutLogIsTheWholeTable) {
    const std::vector<std::string> expected = {
        "",
        "",
        std::string(32, ' ') + "RECORD NUMBER 12",
        kRule,
        "",
        "    NAME [ Abernathy, Clara ]",
        "",
        "    COMPANY [ Quill & Sons ]",
        "",
        "    ADDRESS [ 12 Harbour Road ]",
        "",
        "    CITY [ Portsmouth ]  STATE [ NH ]  ZIP [ 03801-0000 ]",
        "",
        "    BUSINESS PHONE [ 603-555-0142 ]  HOME PHONE [ 603-555-0199 ]",
        "",
        "    FAX NUMBER [ 603-555-0143 ]  ORIGINAL RECORD DATE [ 03/14/94 ]",
        "",
        "    LAST CONTACT DATE [ 12/10/93 ]",
        "",
        "    REMARKS [ Prefers mornings. ]",
        "",
        "    TITLE [ Buyer ]",
        "",
        kRule,
        "",
        "RECORD LOG ENTRIES (if any)",
        "",
        kRule,
        kEndOfRecord,
        "\f",
    };
    // The record number is passed as text, and the empty braces give an empty log, so the log
    // section holds just its heading, a blank line and the closing rule.
    const std::string page = recordPrintout("12", sampleRecord(), {});
    EXPECT_EQ(linesOf(page), expected);
    // The flag and its date never reach the paper.
    EXPECT_EQ(page.find("FLAG"), std::string::npos);
}

struct PageCase {
    const char* name;
    // Printed after "RECORD NUMBER " behind the same 32 spaces whatever its length, as the "7" and
    // "12" cases show.
    std::string recordNumber;
    // Applied to a fresh sampleRecord before printing, so each case is a small edit of the
    // thirty-line page.
    std::function<void(ContactRecord&)> change;
    std::vector<LogEntry> log;
    // Counts every line, the final form-feed line included; with no log a page has 30, and each
    // log entry adds three (stamp line, text line, blank).
    std::size_t lineCount;
    std::vector<std::pair<std::size_t, std::string>> lines;  // 1-based line number, its text
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// Eighteen bytes. With the four-space indent, a stamp line stays within 80 bytes while the text
// after the stamp is at most 58 bytes; the two LogLine cases sit on either side of that (58 fits,
// 59 does not).
const std::string kStamp = "03/14/94 - 09:05: ";

// Page lines in each case count from 1. A change that lengthens the page moves every later line,
// so a 100-byte company adds two lines and the total becomes 32.
std::vector<PageCase> pageCases() {
    return {
        {"RecordNumberSeven", "7", [](ContactRecord&) {}, {}, 30,
         {{3, std::string(32, ' ') + "RECORD NUMBER 7"}}},
        {"ThreeEntriesOldestFirstThenTheClosingRule", "12", [](ContactRecord&) {},
         {{kStamp + "First call", "Sent the catalogue"},
          {kStamp + "Second call", ""},
          {kStamp, "Left a message"}},
         39,
         {{27, ""},
          {28, "    " + kStamp + "First call"},
          {29, "    Sent the catalogue"},
          {30, ""},
          {31, "    " + kStamp + "Second call"},
          {32, "    "},
          {33, ""},
          {34, "    " + kStamp},
          {35, "    Left a message"},
          {36, ""},
          {37, kRule},
          {38, kEndOfRecord},
          {39, "\f"}}},
        {"BothNamesEmptyKeepTheComma", "12",
         [](ContactRecord& r) { r.lastName.clear(); r.firstName.clear(); }, {}, 30,
         {{6, "    NAME [ ,  ]"}}},
        {"PlaceholdersOfTheDisplayArePrinted", "12",
         [](ContactRecord& r) {
             // Placeholder texts are printed exactly as stored; the printout adds nothing to them
             // and drops nothing from them.
             r.address = "No address on file.";
             // Chained assignment puts the same text in all three phone fields.
             r.businessPhone = r.homePhone = r.fax = "000-000-0000";
             r.remarks = "None.";
         },
         {}, 30,
         {{10, "    ADDRESS [ No address on file. ]"},
          {14, "    BUSINESS PHONE [ 000-000-0000 ]  HOME PHONE [ 000-000-0000 ]"},
          {16, "    FAX NUMBER [ 000-000-0000 ]  ORIGINAL RECORD DATE [ 03/14/94 ]"},
          {20, "    REMARKS [ None. ]"}}},
        {"EmptyDatesPrintTwoSlashesShortOnesWhatTheyHave", "12",
         [](ContactRecord& r) { r.lastContactDate.clear(); r.originalRecordDate = "0314"; }, {}, 30,
         {{16, "    FAX NUMBER [ 603-555-0143 ]  ORIGINAL RECORD DATE [ 03/14/ ]"},
          {18, "    LAST CONTACT DATE [ // ]"}}},
        {"StateAsStored", "12", [](ContactRecord& r) { r.state = "nh"; }, {}, 30,
         {{12, "    CITY [ Portsmouth ]  STATE [ nh ]  ZIP [ 03801-0000 ]"}}},
        {"LabelThatDoesNotFitStartsTheNextLine", "12",
         [](ContactRecord& r) { r.city = std::string(60, 'c'); }, {}, 31,
         {{12, "    CITY [ " + std::string(60, 'c')},
          {13, " ]  STATE [ NH ]  ZIP [ 03801-0000 ]"},
          {14, ""},
          {15, "    BUSINESS PHONE [ 603-555-0142 ]  HOME PHONE [ 603-555-0199 ]"}}},
        {"LongValueAtTheStartOfALineBreaksNoEarlier", "12",
         [](ContactRecord& r) {
             r.city = std::string(57, 'c');
             r.state = std::string(90, 's');
         },
         {}, 32,
         {{12, "    CITY [ " + std::string(57, 'c') + " ]  STATE [ "},
          {13, std::string(80, 's')},
          {14, std::string(10, 's') + " ]  ZIP [ 03801-0000 ]"},
          {15, ""},
          {16, "    BUSINESS PHONE [ 603-555-0142 ]  HOME PHONE [ 603-555-0199 ]"}}},
        {"LogLineOver76LeavesTheBlanksAlone", "12", [](ContactRecord&) {},
         {{kStamp + std::string(59, 'x'), "second"}}, 34,
         {{28, "    "}, {29, kStamp + std::string(59, 'x')}, {30, "    second"}, {31, ""},
          {32, kRule}}},
        {"LogLineOf76FillsTheLineAndAddsAnEmptyOne", "12", [](ContactRecord&) {},
         {{kStamp + std::string(58, 'x'), "second"}}, 34,
         {{28, "    " + kStamp + std::string(58, 'x')}, {29, ""}, {30, "    second"}, {31, ""},
          {32, kRule}}},
        {"ValueOver80IsBrokenEvery80", "12",
         [](ContactRecord& r) { r.company = std::string(100, 'C'); }, {}, 32,
         {{8, "    COMPANY [ "},
          {9, std::string(80, 'C')},
          {10, std::string(20, 'C') + " ]"},
          {11, ""},
          {12, "    ADDRESS [ 12 Harbour Road ]"}}},
        // A card file written elsewhere may hold control bytes: on paper each is '?', glyphs of
        // the upper half stay, and the layout keeps its widths.
        {"ControlBytesInValuesPrintAsQuestionMarks", "12",
         [](ContactRecord& r) {
             // A control byte is replaced in place, so the value keeps its length: "\aBell" prints
             // as "?Bell".
             r.lastName = "\aBell";
             r.firstName = "\x1b[2J";
             // Form feed, CR, LF and DEL each become '?', while 0x81, 0xB0 and 0xFE pass through
             // unchanged.
             r.company = "A\fB\rC\nD\x7f\x81\xB0\xFE";
             r.lastContactDate = "\f\r1093";
             r.title = std::string(1, '\0') + "\x01\x1a\x1f";
         },
         {{kStamp + "\x07ring", "\x1b" "E\f"}}, 33,
         {{6, "    NAME [ ?Bell, ?[2J ]"},
          {8, "    COMPANY [ A?B?C?D?\x81\xB0\xFE ]"},
          {18, "    LAST CONTACT DATE [ ?" "?/10/93 ]"},
          {22, "    TITLE [ ???? ]"},
          {28, "    " + kStamp + "?ring"},
          {29, "    ?E?"}}},
        {"LineOfExactly80IsFollowedByAnEmptyLine", "12",
         [](ContactRecord& r) { r.title = std::string(66, 't'); }, {}, 31,
         {{22, "    TITLE [ " + std::string(66, 't') + " ]"}, {23, ""}, {24, ""}, {25, kRule}}},
    };
}

class RecordPrintoutCase : public testing::TestWithParam<PageCase> {};

// The line count is asserted first, so the listed lines and the tail checks index into a page of
// the expected size.
TEST_P(RecordPrintoutCase, Lines) {
    const PageCase& c = GetParam();
    ContactRecord record = sampleRecord();
    c.change(record);
    const std::string page = recordPrintout(c.recordNumber, record, c.log);
    const std::vector<std::string> lines = linesOf(page);

    ASSERT_EQ(lines.size(), c.lineCount);
    for (const auto& [number, text] : c.lines) {
        // Guards lines[number - 1] against a case that lists a line past the end of the page.
        ASSERT_LE(number, lines.size());
        EXPECT_EQ(lines[number - 1], text) << "line " << number;
    }
    // kPrinterWidth bounds every line, including the pieces cut from long values.
    for (const std::string& line : lines) EXPECT_LE(line.size(), kPrinterWidth) << line;
    // Whatever its log or field changes, each case must end with the closing rule, the end marker
    // and a line holding only the form feed.
    EXPECT_EQ(lines.back(), "\f");
    EXPECT_EQ(lines[lines.size() - 2], kEndOfRecord);
    EXPECT_EQ(lines[lines.size() - 3], kRule);
}

// Every byte a value may hold, in every printed field and log line: the only controls on the
// page are its own CR LF line ends and the one form feed of its last line.
TEST(RecordPrintout, NoControlByteOfAValueReachesThePaper) {
    // Bytes 1 to 255 in order, then NUL last, so index i holds byte i + 1 for every i below 255.
    std::string every;
    for (int b = 1; b < 256; ++b) every.push_back(static_cast<char>(b));
    every.push_back('\0');
    ContactRecord record;
    // fields() yields pointers to the record's text fields, so this loop writes the same 256 bytes
    // into each of them.
    for (std::string* field : record.fields()) *field = every;
    const std::vector<LogEntry> log = {{every, every}, {every, every}};
    const std::string page = recordPrintout("12", record, log);

    std::size_t formFeeds = 0;
    // A CR must begin a CR LF pair and an LF must end one. Any other byte apart from the form feed
    // must be printable, that is, at least 32 and not 127.
    for (std::size_t i = 0; i < page.size(); ++i) {
        const auto byte = static_cast<unsigned char>(page[i]);
        if (byte == '\f') ++formFeeds;
        if (byte == '\r') {
            EXPECT_EQ(page.substr(i, 2), "\r\n") << "at byte " << i;
        } else if (byte == '\n') {
            EXPECT_EQ(page[i - 1], '\r') << "at byte " << i;
        } else if (byte != '\f') {
            EXPECT_TRUE(byte >= 32 && byte != 127) << "byte " << int{byte} << " at " << i;
        }
    }
    EXPECT_EQ(formFeeds, 1u);
    // The form feed stands alone on the last line, which is itself ended by CR LF.
    EXPECT_TRUE(page.ends_with("\r\n\f\r\n"));
    // The upper half goes through as the glyphs it is (one stretch of a value broken every 80).
    EXPECT_NE(page.find(every.substr(127, 33)), std::string::npos);
}

// The lambda turns each PageCase name into the test's suffix, so names must stay unique and made
// only of letters and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Pages, RecordPrintoutCase, testing::ValuesIn(pageCases()),
                         [](const testing::TestParamInfo<PageCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace qcf
