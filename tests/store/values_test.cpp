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
    {"LfAfterCrConsumedOnlyOnce", "a\r\n\nb", {"a", "\nb"}, true},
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

}  // namespace
}  // namespace qcf
