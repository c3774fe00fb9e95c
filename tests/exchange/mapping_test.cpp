// The field mapping: one table in the code, copied into README.md.
#include <gtest/gtest.h>

#include <set>

#include "exchange/mapping.h"
#include "exchange_test_support.h"
#include "store/card_file.h"

namespace qcf::exchange {
namespace {

// Each field number and each column appears once, and fieldOfColumn maps every column back to its
// own row; the count is the record's kFieldCount fields plus one for the log.
TEST(MappingTable, NamesEveryFieldAndTheLogOnce) {
    std::set<std::size_t> fields;
    std::set<std::string_view> columns;
    for (const FieldMapping& m : kFieldMappings) {
        EXPECT_TRUE(fields.insert(m.field).second) << m.name;
        EXPECT_TRUE(columns.insert(m.column).second) << m.column;
        EXPECT_EQ(fieldOfColumn(m.column), m.field) << m.column;
    }
    EXPECT_EQ(fields.size(), ContactRecord::kFieldCount + 1);
}

// An empty field means the header names no card field.
struct HeaderCase {
    const char* header;
    std::optional<std::size_t> field;
};

class CsvHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(CsvHeaders, NameTheirField) { EXPECT_EQ(fieldOfColumn(GetParam().header), GetParam().field); }

// Case, underscore or hyphen and surrounding blanks don't matter ("ZIP_CODE" and " zip-code " both
// give 6); aliases such as "Family Name" count; "E-mail" and an empty header name nothing.
INSTANTIATE_TEST_SUITE_P(Spellings, CsvHeaders,
                         testing::Values(HeaderCase{"ZIP_CODE", 6}, HeaderCase{" zip-code ", 6},
                                         HeaderCase{"Family Name", 0}, HeaderCase{"organisation", 2},
                                         HeaderCase{"Original record date", 13}, HeaderCase{"log", kLogField},
                                         HeaderCase{"E-mail", std::nullopt}, HeaderCase{"", std::nullopt}));

TEST(MappingTable, ReadmeCopiesIt) {
    // Each row of the table has its line in README.md's table, naming the same property, type,
    // column and value for cards from elsewhere.
    const std::string readme = test::readBytes(QCF_README);
    for (const FieldMapping& m : kFieldMappings) {
        SCOPED_TRACE(std::string(m.name));
        // The leading "\n| " and trailing " | " anchor the match to the first cell of a README
        // row, so a name inside another cell is not taken.
        const std::size_t start = readme.find("\n| " + std::string(m.name) + " | ");
        ASSERT_NE(start, std::string::npos);
        // The row runs from after that newline up to the next one, without either.
        const std::string row = readme.substr(start + 1, readme.find('\n', start + 1) - start - 1);
        // The property is written with ";TYPE=" only when the mapping has a type.
        const std::string type = m.type.empty() ? "" : ";TYPE=" + std::string(m.type);
        EXPECT_NE(row.find("`" + std::string(m.property) + type + "`"), std::string::npos) << row;
        EXPECT_NE(row.find(" | " + std::string(m.column)), std::string::npos) << row;
        // The value for cards from elsewhere is checked only for rows that have one.
        if (!m.whenMissing.empty()) {
            EXPECT_NE(row.find("| " + std::string(m.whenMissing)), std::string::npos) << row;
        }
    }
}

}  // namespace
}  // namespace qcf::exchange
