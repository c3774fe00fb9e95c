#include "store/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store_error.h"

namespace qcf {
namespace {

struct ReaderCase {
    const char* name;
    std::string input;
    std::vector<std::string> values;  // every value the input yields, in order
    bool atEndAfter;                  // whether nothing at all is left after them
};

class ValueReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// After the listed values the reader must refuse to read another one.
TEST_P(ValueReaderTest, ReadsValuesThenStopsAtTheEnd) {
    const ReaderCase& c = GetParam();
    ValueReader reader(c.input);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        SCOPED_TRACE("value " + std::to_string(i + 1));
        EXPECT_EQ(reader.next(), c.values[i]);
    }
    EXPECT_EQ(reader.atEnd(), c.atEndAfter);
    try {
        reader.next();
        ADD_FAILURE() << "read a value past the end";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "Input past end of file");
        EXPECT_EQ(e.kind(), StoreErrorKind::Damaged);
    }
}

const ReaderCase kReaderCases[] = {
    {"QuotedKeepsCommasAndBlanks", "\"Smith, Jones  & Co \",\"x\"", {"Smith, Jones  & Co ", "x"}, true},
    {"BlanksBeforeQuoteSkipped", "   \"a\",  \"b\"", {"a", "b"}, true},
    {"BlanksAfterClosingQuoteThenComma", "\"a\"   ,\"b\"", {"a", "b"}, true},
    {"BlanksAfterClosingQuoteThenCrLf", "\"a\"  \r\n\"b\"\r\n", {"a", "b"}, true},
    {"OtherCharAfterQuoteBeginsNextValue", "\"a\"b,c", {"a", "b", "c"}, true},
    {"QuoteRightAfterQuoteBeginsNextValue", "\"a\"\"b\"", {"a", "b"}, true},
    {"EmptyQuoted", "\"\",\"\"\r\n", {"", ""}, true},
    {"UnquotedTrimmedAtBothEnds", "  Smith  ,  John Q  \r\nX", {"Smith", "John Q", "X"}, true},
    {"UnquotedEmptyBetweenCommas", "a,,b", {"a", "", "b"}, true},
    {"UnquotedKeepsInnerQuote", "ab\"c,d", {"ab\"c", "d"}, true},
    {"UnquotedEndsAtCrWithoutLf", "a\rb", {"a", "b"}, true},
    {"QuotedEndsAtCrWithoutLf", "\"a\"\rb", {"a", "b"}, true},
    // CR LF is one line end; the LF after it is another, ending an empty line.
    {"LfAfterCrConsumedOnlyOnce", "a\r\n\nb", {"a", "", "b"}, true},
    // Files from editors that end lines with LF alone.
    {"UnquotedEndsAtBareLf", "  Smith  \nJohn", {"Smith", "John"}, true},
    {"QuotedEndsAtBareLf", "\"a\",\"b\"\n\"c\"\n", {"a", "b", "c"}, true},
    {"BlanksAfterClosingQuoteThenLf", "\"a\"  \n\"b\"", {"a", "b"}, true},
    {"BareLfInsideQuotesIsKept", "\"a\nb\"", {"a\nb"}, true},
    {"EmptyLfLineIsOneEmptyValue", "\n", {""}, true},
    {"LfCrIsTwoLineEnds", "a\n\rb", {"a", "", "b"}, true},
    // The Ctrl+Z that DOS editors put at the end of a file is the end of the file.
    {"FinalCtrlZAfterLineEnd", "\"a\",\"b\"\r\n\x1A", {"a", "b"}, true},
    {"FinalCtrlZAfterValue", "\"a\",b\x1A", {"a", "b"}, true},
    {"FinalCtrlZsOfAPaddedRecord", "a\r\n\x1A\x1A\x1A", {"a"}, true},
    {"OnlyCtrlZ", "\x1A", {}, true},
    {"CtrlZBeforeTheEndIsData", "\"a\x1A" "b\",\x1A,c", {"a\x1A" "b", "\x1A", "c"}, true},
    {"EmptyLineBeforeFinalCtrlZIsOneEmptyValue", "a\r\n\r\n\x1A", {"a", ""}, true},
    {"EmptyLineIsOneEmptyValue", "\r\n", {""}, true},
    {"TrailingCommaLeavesNothing", "\"a\",", {"a"}, true},
    {"EndOfFileInsideQuotedValue", "\"abc, d", {"abc, d"}, true},
    {"EndOfFileInsideUnquotedValue", "abc  ", {"abc"}, true},
    {"EndOfFileAfterQuoteAndBlanks", "\"a\"   ", {"a"}, true},
    {"OnlyBlanksLeftIsPastEnd", "\"a\",   ", {"a"}, false},
    {"OnlyBlanks", "    ", {}, false},
    {"EmptyInput", "", {}, true},
};

INSTANTIATE_TEST_SUITE_P(Rules, ValueReaderTest, ::testing::ValuesIn(kReaderCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(FormatRecordLine, QuotesEachValueSeparatesByCommasEndsWithCrLf) {
    EXPECT_EQ(formatRecordLine({"1", "", " ", "A, B"}), "\"1\",\"\",\" \",\"A, B\"\r\n");
}

// A quote or a line break inside a value would cut it and push every later value one column on;
// the writer replaces them so the line keeps its shape.
TEST(FormatRecordLine, CharactersTheFormatCannotHoldAreReplaced) {
    const std::vector<std::string> values = {"O\"Brien", "say \"hi\"", "two\r\nlines", "\"", "last"};
    const std::string line = formatRecordLine(values);
    EXPECT_EQ(line, "\"O'Brien\",\"say 'hi'\",\"two  lines\",\"'\",\"last\"\r\n");

    ValueReader reader(line);
    std::vector<std::string> back;
    while (!reader.atEnd()) back.push_back(reader.next());
    EXPECT_EQ(back, (std::vector<std::string>{"O'Brien", "say 'hi'", "two  lines", "'", "last"}));
}

struct PrintableCase {
    std::string text;
    std::string shown;
};

class PrintableTextTest : public ::testing::TestWithParam<PrintableCase> {};

// A message names a control character rather than letting the screen show it as a glyph.
TEST_P(PrintableTextTest, NamesUnprintableBytes) { EXPECT_EQ(printableText(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableTextTest,
    ::testing::Values(PrintableCase{"Smith, Jo 42", "Smith, Jo 42"}, PrintableCase{"", ""},
                      PrintableCase{"\x1A", "\\x1A"}, PrintableCase{"a\tb\r\n", "a\\x09b\\x0D\\x0A"},
                      PrintableCase{std::string("\0", 1), "\\x00"}, PrintableCase{"\x1F\x20\x7E\x7F", "\\x1F ~\\x7F"},
                      // Code page 437's upper half are the program's own glyphs.
                      PrintableCase{"\x81\xE1\xFF", "\x81\xE1\xFF"}, PrintableCase{"a\\x1A", "a\\x1A"}));

}  // namespace
}  // namespace qcf
