// Files other programs write, read into cards: vCard 2.1, 3.0 and 4.0 and CSV by header.
#include <gtest/gtest.h>

#include "exchange/cards.h"
#include "exchange/contact.h"
#include "exchange_test_support.h"

// Expected cards name only the fields a case is about; the others are empty on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qcf::exchange {
namespace {

using test::kImportDate;

// A card from elsewhere with only the given fields: the rest as key 2 stores a field left empty.
ContactRecord fromElsewhere(ContactRecord r) {
    if (r.zip.empty()) r.zip = "00000-0000";
    if (r.flag.empty()) r.flag = "N";
    if (r.flagDate.empty()) r.flagDate = "000000";
    r.originalRecordDate = std::string(kImportDate);
    return r;
}

struct ExpectedCard {
    const char* file;
    std::size_t card;
    ContactRecord record;
    TextChanges changes;
};

class FixtureCards : public testing::TestWithParam<ExpectedCard> {};

TEST_P(FixtureCards, ReadAsTheCardFileHoldsThem) {
    const ExpectedCard& expected = GetParam();
    const ReadFile file = readCards(test::readBytes(test::exchangeFixture(expected.file)), std::nullopt, kImportDate);
    ASSERT_GT(file.cards.size(), expected.card);
    const ReadCard& read = file.cards[expected.card];
    ASSERT_TRUE(read.card) << read.refusal;
    EXPECT_EQ(read.card->record, expected.record);
    EXPECT_EQ(read.changes.notInCodePage, expected.changes.notInCodePage);
    EXPECT_EQ(read.changes.doubleQuotes, expected.changes.doubleQuotes);
    EXPECT_EQ(read.changes.lineBreaks, expected.changes.lineBreaks);
    EXPECT_EQ(read.changes.closeLetters, expected.changes.closeLetters);
    EXPECT_EQ(read.changes.entryRules, expected.changes.entryRules);
}

// Expected texts are code page 437 bytes: \x81 u umlaut, \x82 e acute, \x94 o umlaut,
// \xA1 i acute, \xE1 sharp s.
INSTANTIATE_TEST_SUITE_P(
    Versions, FixtureCards,
    testing::Values(
        // 2.1: quoted-printable in Latin-1 and UTF-8, a soft line break, bare TEL types; the
        // mobile number finds no free place; the note's line break and quotes are changed; the
        // five-digit zip is completed as key 2 completes it.
        ExpectedCard{"v21_quoted_printable.vcf", 0,
                     fromElsewhere({.lastName = "M\x81ller", .firstName = "J\x81rgen", .company = "Kessel & Sohn",
                                    .address = "Hauptstra\xE1" "e 5", .city = "K\x94ln", .state = "NRW",
                                    .zip = "50667-0000", .businessPhone = "+49 221 555 0100",
                                    .homePhone = "+49 221 555 0101", .fax = "+49 221 555 0103",
                                    .remarks = "Met at the fair; asked for the 'blue' catalogue.",
                                    .title = "Einkauf"}),
                     {.notInCodePage = 0, .doubleQuotes = 2, .lineBreaks = 1, .entryRules = 1}},
        // 3.0: folded note, escapes, the work address chosen over the home one, N's middle name,
        // ORG's unit, the region in capitals as key 2 stores a state.
        ExpectedCard{"v30_folded.vcf", 0,
                     fromElsewhere({.lastName = "O'Brien", .firstName = "Siobhan Mary",
                                    .company = "Harbour Freight, Ltd., Logistics",
                                    .address = "22 Dock Street, Unit 4", .city = "Cork", .state = "MUNSTER",
                                    .zip = "T12 XY34", .businessPhone = "+353 21 555 0101",
                                    .homePhone = "+353 21 555 0102",
                                    .remarks = "Prefers email; calls only after 10. This note is long enough that "
                                               "it is folded onto a second line.",
                                    .title = "Head of Logistics"}),
                     {.entryRules = 1}},
        // 4.0 without N: FN split before the last word; tel: URIs; a mobile fills the free home
        // number; characters code page 437 lacks become '?', but o with a macron is an o.
        ExpectedCard{"v40_no_n.vcf", 0,
                     fromElsewhere({.lastName = "P\x82rez", .firstName = "Ana Luc\xA1" "a",
                                    .company = "Caf\x82 Norte", .businessPhone = "+34-91-555-0100",
                                    .homePhone = "+34-600-555-0102", .fax = "+34-91-555-0101",
                                    .remarks = "Zhongw\x82n ?? test"}),
                     {.notInCodePage = 2, .doubleQuotes = 0, .lineBreaks = 0, .closeLetters = 1}},
        // ORG alone (FN repeats it): a company card without names.
        ExpectedCard{"v40_no_n.vcf", 1, fromElsewhere({.company = "Norte Logistics"}), {}},
        // CSV: columns in another order and under other names, a quoted comma, an embedded line
        // break and doubled quotes; a five-digit zip completed, an empty one 00000-0000, as key 2
        // stores them.
        ExpectedCard{"foreign_columns.csv", 0,
                     fromElsewhere({.lastName = "Doe", .firstName = "John", .company = "Acme, Inc.", .zip = "12345-0000",
                                    .businessPhone = "555-2", .remarks = "Line one line two 'quoted'"}),
                     {.notInCodePage = 0, .doubleQuotes = 2, .lineBreaks = 1, .entryRules = 1}},
        ExpectedCard{"foreign_columns.csv", 1,
                     fromElsewhere({.lastName = "Roe", .firstName = "Jane", .company = "Beta",
                                    .businessPhone = "555-3"}),
                     {}}));

struct ExpectedOutcome {
    int line;
    bool added;
    std::string refusal;  // a part of the reason, when refused
};

struct ExpectedFile {
    const char* file;
    std::vector<ExpectedOutcome> cards;
    std::vector<std::string> notes;  // a part of each note
};

class FixtureFiles : public testing::TestWithParam<ExpectedFile> {};

TEST_P(FixtureFiles, EachCardIsTakenOrRefusedWithItsLine) {
    const ExpectedFile& expected = GetParam();
    const ReadFile file = readCards(test::readBytes(test::exchangeFixture(expected.file)), std::nullopt, kImportDate);
    ASSERT_EQ(file.cards.size(), expected.cards.size());
    for (std::size_t i = 0; i < file.cards.size(); ++i) {
        SCOPED_TRACE("card " + std::to_string(i));
        EXPECT_EQ(file.cards[i].line, expected.cards[i].line);
        EXPECT_EQ(file.cards[i].card.has_value(), expected.cards[i].added);
        EXPECT_NE(file.cards[i].refusal.find(expected.cards[i].refusal), std::string::npos) << file.cards[i].refusal;
    }
    ASSERT_EQ(file.notes.size(), expected.notes.size());
    for (std::size_t i = 0; i < file.notes.size(); ++i) {
        EXPECT_NE(file.notes[i].find(expected.notes[i]), std::string::npos) << file.notes[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FixtureFiles,
    testing::Values(ExpectedFile{"refused_cards.vcf",
                                 {{1, true, ""},
                                  {6, false, "line 9 is not a property"},
                                  {11, false, "neither a name nor a company"},
                                  {15, true, ""}},
                                 {}},
                    ExpectedFile{"foreign_columns.csv",
                                 {{2, true, ""}, {4, true, ""}, {5, false, "line 5 has 2 values, the header 7"}},
                                 {"column 4 (\"Phone Mobile\")"}},
                    ExpectedFile{"v40_no_n.vcf", {{1, true, ""}, {10, true, ""}}, {}}));

// What other writers do that the fixtures above do not show, one case per line.
struct SmallCase {
    const char* name;
    std::string text;
    ContactRecord expected;
};

class SmallVCards : public testing::TestWithParam<SmallCase> {};

TEST_P(SmallVCards, Read) {
    const ReadFile file = readCards(GetParam().text, std::nullopt, kImportDate);
    ASSERT_EQ(file.cards.size(), 1u);
    ASSERT_TRUE(file.cards[0].card) << file.cards[0].refusal;
    EXPECT_EQ(file.cards[0].card->record, fromElsewhere(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmallVCards,
    testing::Values(
        SmallCase{"LowerCaseNamesAndGroups", "begin:vcard\nversion:3.0\nitem1.n:Lee;Ann\nitem2.tel;type=work:1\nend:vcard\n",
                  {.lastName = "Lee", .firstName = "Ann", .businessPhone = "1"}},
        SmallCase{"FoldWithTabAndEscapedBackslash",
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann\r\nNOTE:a\\\\b\\,c\r\n\td\r\nEND:VCARD\r\n",
                  {.lastName = "Lee", .firstName = "Ann", .remarks = "a\\b,cd"}},
        SmallCase{"FnOfOneWordIsTheLastName", "BEGIN:VCARD\nVERSION:4.0\nFN:Cher\nEND:VCARD\n", {.lastName = "Cher"}},
        SmallCase{"EmptyNLeavesTheNamesToFn", "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:Mary Ann Lee\nEND:VCARD\n",
                  {.lastName = "Lee", .firstName = "Mary Ann"}},
        SmallCase{"EmptyNAndFnOfTheCompany", "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:Acme\nORG:Acme;\nEND:VCARD\n",
                  {.company = "Acme"}},
        SmallCase{"Windows1252WithoutCharset",
                  "BEGIN:VCARD\nVERSION:2.1\nN:M\xFCller;J\xFCrgen\nNOTE:\x93quoted\x94\nEND:VCARD\n",
                  {.lastName = "M\x81ller", .firstName = "J\x81rgen", .remarks = "?quoted?"}},
        SmallCase{"Agent2Point1IsPassedOver",
                  "BEGIN:VCARD\nVERSION:2.1\nN:Lee;Ann\nAGENT:\nBEGIN:VCARD\nN:Other;One\nEND:VCARD\nTITLE:Boss\n"
                  "END:VCARD\n",
                  {.lastName = "Lee", .firstName = "Ann", .title = "Boss"}},
        SmallCase{"TelTextKeepsWhatLooksLikeAScheme",
                  "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann\nTEL;TYPE=work:tel:5\nEND:VCARD\n",
                  {.lastName = "Lee", .firstName = "Ann", .businessPhone = "tel:5"}},
        SmallCase{"HomeFaxIsAFax", "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann\nTEL;TYPE=HOME;TYPE=FAX:9\nEND:VCARD\n",
                  {.lastName = "Lee", .firstName = "Ann", .fax = "9"}}),
    [](const testing::TestParamInfo<SmallCase>& param) { return std::string(param.param.name); });

TEST(Windows1252, SmartQuotesAreNotInCodePage437) {
    // The curly quotes of SmallVCards' Windows-1252 case are counted as characters without a
    // place, not as double quotes: only the straight one cannot be stored.
    TextChanges changes;
    EXPECT_EQ(cardText("\xE2\x80\x9C" "a\"b", changes), "?a'b");
    EXPECT_EQ(changes.notInCodePage, 1);
    EXPECT_EQ(changes.doubleQuotes, 1);
}

struct BadFile {
    const char* name;
    std::string bytes;
    std::string message;  // a part of it
};

class BadFiles : public testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, AreRefusedWholeWithAClearMessage) {
    try {
        readCards(GetParam().bytes, std::nullopt, kImportDate);
        FAIL() << "no error";
    } catch (const ExchangeError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFiles,
    testing::Values(
        BadFile{"Empty", "", "the file is empty"},
        BadFile{"BlankLines", "\r\n  \r\n", "the file is empty"},
        BadFile{"Binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not a text file: line 2 holds the byte 0x1A"},
        BadFile{"TruncatedVCard", "BEGIN:VCARD\nVERSION:3.0\nN:A;B\nEND:VCARD\nBEGIN:VCARD\nN:C;",
                "ends inside the card that begins on line 5"},
        BadFile{"TruncatedCsv", "Last Name,Remarks\nA,\"one\nB,two\n", "ends inside a quoted value of the row that begins on line 2"},
        BadFile{"LongLine", "Last Name\n" + std::string(1024 * 1024, 'x') + "\n", "line 2 is longer than 65536 bytes"},
        BadFile{"CsvWithoutKnownHeader", "alpha,beta\n1,2\n", "neither a vCard file nor a CSV file"},
        BadFile{"HeaderOnly", "Last Name,First Name\r\n", "only its header row"},
        BadFile{"DuplicateColumn", "Last Name,Surname\nA,B\n", "names the last name twice, in columns 1 and 2"}),
    [](const testing::TestParamInfo<BadFile>& param) { return std::string(param.param.name); });

// A kept column's name is a parameter value: quoted where it holds ':', ';' or ',', and RFC 6868's
// ^n, ^' and ^^ for what a parameter cannot hold; it reads back as it was, and the line is the
// same when read and written again.
TEST(KeptColumnName, IsAParameterThatReadsBackAsItWas) {
    struct Case {
        std::string name;
        std::string param;  // as the line writes it
    };
    const Case cases[] = {
        {"Gender", "X-QCF-NAME=Gender"},
        {"User 1", "X-QCF-NAME=User 1"},
        {"Gr\u00f6\u00dfe", "X-QCF-NAME=Gr\u00f6\u00dfe"},
        {"a:b", "X-QCF-NAME=\"a:b\""},
        {"a,b", "X-QCF-NAME=\"a,b\""},
        {"a;b", "X-QCF-NAME=\"a;b\""},
        {" lead", "X-QCF-NAME=\" lead\""},
        {"say \"hi\"", "X-QCF-NAME=say ^'hi^'"},
        {"two\nlines", "X-QCF-NAME=two^nlines"},
        {"^n", "X-QCF-NAME=^^n"},
        {"^\n", "X-QCF-NAME=^^^n"},
        {"a^b^", "X-QCF-NAME=a^b^"},
    };
    for (const Case& c : cases) {
        const std::string line = keptColumnLine({"outlook", c.name, "v, w"});
        EXPECT_EQ(line, "X-QCF-COLUMN;X-QCF-FROM=outlook;" + c.param + ":v\\, w");
        const std::optional<KeptColumn> back = keptColumnOf(line);
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(back->name, c.name) << line;
        EXPECT_EQ(back->value, "v, w");
        std::string error;
        const std::optional<Property> p = parseProperty(1, line, false, error);
        ASSERT_TRUE(p) << error;
        EXPECT_EQ(companionLine(*p), line);
    }
    EXPECT_FALSE(keptColumnOf("X-QCF-COLUMNS;X-QCF-NAME=a:b"));
    EXPECT_FALSE(keptColumnOf("NOTE:X-QCF-COLUMN;"));
}

// A quoted comma parts TYPE's values, as RFC 6350's examples write them, and no other parameter's.
TEST(KeptColumnName, AQuotedCommaPartsTypesAlone) {
    std::string error;
    const std::optional<Property> tel = parseProperty(1, "TEL;TYPE=\"work,voice\":1", false, error);
    ASSERT_TRUE(tel) << error;
    EXPECT_TRUE(tel->hasType("WORK") && tel->hasType("VOICE"));
    const std::optional<Property> label = parseProperty(1, "ADR;LABEL=\"1 Main St, Springfield\":;;", false, error);
    ASSERT_TRUE(label) << error;
    EXPECT_EQ(label->param("LABEL"), "1 Main St, Springfield");
    EXPECT_EQ(companionLine(*label), "ADR;LABEL=\"1 Main St, Springfield\":;;");
}

}  // namespace
}  // namespace qcf::exchange
