// Files read as they arrive: pieces of any size, limits applied as the bytes come, one card kept
// at a time, a report that stays short, and what other writers send (UTF-16, Latin-1 beside
// UTF-8, glyphs of control bytes, trailing backslashes).
#include <gtest/gtest.h>

#include "exchange/exchange.h"
#include "exchange_test_support.h"
#include "store/record_index.h"
#include "store/store_error.h"
#include "store/store_test_support.h"

// Expected cards name only the fields a case is about; the others are empty on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qcf::exchange {
namespace {

using test::kImportDate;

// An import source over bytes in memory, handing them out in pieces of a fixed size.
class MemorySource : public ImportSource {
public:
    explicit MemorySource(std::string bytes, std::size_t piece = 4096) : bytes_(std::move(bytes)), piece_(piece) {}
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, piece_, bytes_.size() - at_});
        bytes_.copy(buffer, n, at_);
        at_ += n;
        return n;
    }
    void rewind() override { at_ = 0; }

private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

std::string smallCards(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Card" + std::to_string(i) + ";A\r\nEND:VCARD\r\n";
    return text;
}

void fillIndex(const std::filesystem::path& dir, int count) {
    RecordIndex index;
    for (int i = 1; i <= count; ++i) index.rows.push_back({std::to_string(i), "Old", "", ""});
    test::writeBytes(dir / kIndexFileName, formatIndex(index));
}

// Reads a file fed in pieces of `piece` bytes.
ReadFile readInPieces(std::string_view bytes, std::size_t piece) {
    ReadFile file;
    CardStream stream(
        std::nullopt, kImportDate, [&](ReadCard&& card) { file.cards.push_back(std::move(card)); },
        [&](std::string&& note) { file.notes.push_back(std::move(note)); });
    for (std::size_t at = 0; at < bytes.size(); at += piece) stream.feed(bytes.substr(at, piece));
    stream.finish();
    return file;
}

std::vector<ContactRecord> records(const ReadFile& file) {
    std::vector<ContactRecord> out;
    for (const ReadCard& card : file.cards) out.push_back(card.card ? card.card->record : ContactRecord{});
    return out;
}

TEST(Stream, PiecesOfAnySizeReadAsTheWholeFile) {
    // Piece edges fall inside CR LF, a UTF-16 unit, a surrogate pair, a BOM and a trailing Ctrl+Z.
    const std::string vcard =
        "\xEF\xBB\xBF" "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller;J\r\nNOTE:a\r\n b\r\nEND:VCARD\r\n\x1A";
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("Last Name,Remarks\r\nLee,x\r\n")) utf16 += std::string{c, '\0'};
    utf16 += std::string("\x3D\xD8\x00\xDE", 4);  // U+1F600 as a surrogate pair, then the row's end
    for (const char c : std::string("\r\n")) utf16 += std::string{c, '\0'};
    for (const std::string& bytes : {vcard, utf16}) {
        const ReadFile whole = readCards(bytes, std::nullopt, kImportDate);
        ASSERT_FALSE(whole.cards.empty());
        for (const std::size_t piece : {1u, 2u, 3u, 7u}) {
            SCOPED_TRACE("piece " + std::to_string(piece));
            EXPECT_EQ(records(readInPieces(bytes, piece)), records(whole));
        }
    }
}

TEST(Stream, Utf16WithItsByteOrderMarkIsReadInEitherOrder) {
    const std::string text = "BEGIN:VCARD\nVERSION:3.0\nN:M\xC3\xBCller;Ann\nEND:VCARD\n";
    // UTF-8 to UTF-16 for the characters of this text (all below U+0800).
    std::u16string units;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            units += static_cast<char16_t>(b);
        } else {
            units += static_cast<char16_t>(((b & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        }
    }
    std::string le = "\xFF\xFE";
    std::string be = "\xFE\xFF";
    for (const char16_t u : units) {
        le += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        be += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    }
    for (const std::string& bytes : {le, be}) {
        const ReadFile file = readCards(bytes, std::nullopt, kImportDate);
        ASSERT_EQ(file.cards.size(), 1u);
        ASSERT_TRUE(file.cards[0].card) << file.cards[0].refusal;
        EXPECT_EQ(file.cards[0].card->record.lastName, "M\x81ller");
    }
}

TEST(Stream, CardsPastTheLimitAreCountedAndTheReportStaysShort) {
    test::TempDir dir;
    fillIndex(dir.path(), 745);
    MemorySource source(smallCards(1000));
    const ImportReport report = importCards(dir.path(), source, {std::nullopt, std::string(kImportDate), {}});
    EXPECT_EQ(report.added(), 5);
    EXPECT_EQ(report.refused(), 995);
    EXPECT_EQ(loadIndex(dir.path()).count(), kIndexCapacity);
    const std::string text = report.text();
    EXPECT_NE(text.find("Line 13: Card4, A: added as card 749\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Refused 975 more cards because the card file is full.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Added 5 cards, refused 995 (995 because the card file is full).\n"), std::string::npos);
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 5 + ImportReport::kShownPerKind + 4) << text;
}

TEST(Stream, LinesOutsideCardsAreCountedBeyondTheFirstFew) {
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    std::string junk;
    for (int i = 0; i < 5000; ++i) junk += "junk line\r\n";
    MemorySource source(junk + smallCards(1));
    const ImportReport report = importCards(dir.path(), source, {Format::VCard, std::string(kImportDate), {}});
    EXPECT_EQ(report.added(), 1);
    const std::string text = report.text();
    EXPECT_NE(text.find("Passed over: line 20 is outside every card"), std::string::npos) << text;
    EXPECT_EQ(text.find("Passed over: line 21 "), std::string::npos) << text;
    EXPECT_NE(text.find("Passed over 4980 more lines like those above.\n"), std::string::npos) << text;
}

TEST(Stream, ABadFileWritesNothingEvenWhenItsFaultComesLast) {
    // The fault shows only after many good cards: the first reading finds it before any is added.
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    for (const std::string& tail : {std::string("BEGIN:VCARD\r\nN:Cut;"), std::string("N:x\r\n\x01")}) {
        MemorySource source(smallCards(50) + tail);
        EXPECT_THROW(importCards(dir.path(), source, {std::nullopt, std::string(kImportDate), {}}), ExchangeError);
        EXPECT_EQ(test::namesIn(dir.path()), std::set<std::string>{"QCF.DAT"});
    }
}

TEST(Stream, AStopRequestEndsTheImportBetweenTwoCards) {
    test::TempDir dir;
    test::writeBytes(dir / kIndexFileName, "");
    MemorySource source(smallCards(10));
    int asked = 0;
    // Asked once per piece in the first reading (one piece here), then before each card.
    const ImportReport report =
        importCards(dir.path(), source, {std::nullopt, std::string(kImportDate), [&] { return ++asked > 4; }});
    EXPECT_TRUE(report.wasInterrupted());
    EXPECT_EQ(report.added(), 3);
    EXPECT_EQ(loadIndex(dir.path()).count(), 3);
    EXPECT_NE(report.text().find("Interrupted"), std::string::npos);
}

// A value of `size` characters, folded as a vCard writer folds it.
std::string foldedNote(std::size_t size) {
    std::string line = "NOTE:" + std::string(size, 'x');
    std::string out;
    for (std::size_t at = 0; at < line.size(); at += 74) out += (at == 0 ? "" : " ") + line.substr(at, 74) + "\r\n";
    return out;
}

TEST(ValueLimit, ALongerValueRefusesItsCardAloneInEitherFormat) {
    const std::size_t limit = ContactRecord::kLongestValue;
    const std::string vcard = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Long;A\r\n" + foldedNote(limit + 1) +
                              "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Full;B\r\n" + foldedNote(limit) +
                              "END:VCARD\r\n" + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Huge;C\r\n" + foldedNote(2'000'000) +
                              "END:VCARD\r\n";
    const std::string csv = "Last Name,Remarks\r\nLong,\"" + std::string(limit + 1, 'x') + "\"\r\nFull,\"" +
                            std::string(limit, 'x') + "\"\r\n";
    for (const std::string& bytes : {vcard, csv}) {
        const ReadFile file = readCards(bytes, std::nullopt, kImportDate);
        ASSERT_GE(file.cards.size(), 2u);
        EXPECT_FALSE(file.cards[0].card);
        EXPECT_EQ(file.cards[0].refusalKind, RefusalKind::TooLong);
        EXPECT_NE(file.cards[0].refusal.find("the remarks is 1025 characters long, more than the 1024"),
                  std::string::npos)
            << file.cards[0].refusal;
        ASSERT_TRUE(file.cards[1].card) << file.cards[1].refusal;
        EXPECT_EQ(file.cards[1].card->record.remarks.size(), limit);
    }
    const ReadFile vcards = readCards(vcard, std::nullopt, kImportDate);
    ASSERT_EQ(vcards.cards.size(), 3u);
    EXPECT_EQ(vcards.cards[2].refusalKind, RefusalKind::TooLong);
}

TEST(ValueLimit, WhatImportTakesExportsAndComesBackThroughCsv) {
    // The longest value, in characters that take three bytes of UTF-8 each, in every field and
    // in a log line: the CSV row stays within the line length import takes.
    test::TempDir from;
    test::writeBytes(from / kIndexFileName, "");
    ContactRecord card;
    for (std::string* field : card.fields()) *field = std::string(ContactRecord::kLongestValue, '\xC4');
    RecordIndex index = loadIndex(from.path());
    appendIndexRow(from.path(), index, card);
    appendLogEntry(from.path(), "1", {std::string(ContactRecord::kLongestValue, '\xB0'), "x"});
    const std::string csv = exportCards(from.path(), Format::Csv);
    const ReadFile read = readCards(csv, std::nullopt, kImportDate);
    ASSERT_EQ(read.cards.size(), 1u);
    ASSERT_TRUE(read.cards[0].card) << read.cards[0].refusal;
    EXPECT_EQ(read.cards[0].card->record, card);
}

TEST(ValueLimit, TheCardFileRefusesALongerValue) {
    test::TempDir dir;
    ContactRecord card;
    card.remarks = std::string(ContactRecord::kLongestValue + 1, 'x');
    const auto failure = test::storeFailureOf([&] { writeCardFile(dir.path(), "1", card, true); });
    ASSERT_TRUE(failure.kind);
    EXPECT_NE(failure.text.find("longer than 1024"), std::string::npos) << failure.text;
    EXPECT_TRUE(test::namesIn(dir.path()).empty());
}

TEST(Limits, HostileShapesAreRefusedAsTheyArrive) {
    // Each would grow without end if kept whole: the stream stops at the first piece past a limit.
    struct Case {
        std::string start;
        std::string piece;
        std::string message;
    };
    for (const Case& c : {Case{"", std::string(4096, '\0'), "not a text file: line 1 holds the byte 0x00"},
                          Case{"", std::string(4096, 'x'), "line 1 is longer than 65536 bytes"},
                          Case{"Last Name,Remarks\r\nA,\"", std::string(4096, '\n'), "longer than 4 MiB"}}) {
        CardStream stream(std::nullopt, kImportDate, [](ReadCard&&) {}, [](std::string&&) {});
        std::string message;
        try {
            stream.feed(c.start);
            for (int i = 0; i < 2000; ++i) stream.feed(c.piece);
        } catch (const ExchangeError& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(Charset, EachCsvValueIsReadInItsOwnCharacterSet) {
    const ReadFile file =
        readCards("Last Name,First Name\r\nM\xFCller,J\xFCrgen\r\nM\xC3\xBCller,J\xC3\xBCrgen\r\n", std::nullopt, kImportDate);
    ASSERT_EQ(file.cards.size(), 2u);
    for (const ReadCard& card : file.cards) {
        ASSERT_TRUE(card.card);
        EXPECT_EQ(card.card->record.lastName, "M\x81ller");
        EXPECT_EQ(card.card->record.firstName, "J\x81rgen");
    }
}

TEST(ControlBytes, GlyphsOfTheControlRangeBecomeQuestionMarksAndAreCounted) {
    // A bullet, a female sign, a left arrow, a house (byte 127) and a tab: none is stored as the
    // control byte code page 437 draws it with.
    const ReadFile file = readCards(
        "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann\nNOTE:\xE2\x80\xA2\xE2\x99\x80\xE2\x86\x90\xE2\x8C\x82\tx\nEND:VCARD\n",
        std::nullopt, kImportDate);
    ASSERT_TRUE(file.cards[0].card);
    EXPECT_EQ(file.cards[0].card->record.remarks, "?????x");
    EXPECT_EQ(file.cards[0].changes.notInCodePage, 5);
}

struct BackslashCase {
    const char* name;
    std::string text;
    ContactRecord expected;
};

class TrailingBackslash : public testing::TestWithParam<BackslashCase> {};

TEST_P(TrailingBackslash, LosesNoComponent) {
    const ReadFile file = readCards(GetParam().text, std::nullopt, kImportDate);
    ASSERT_EQ(file.cards.size(), 1u);
    ASSERT_TRUE(file.cards[0].card) << file.cards[0].refusal;
    const ContactRecord& got = file.cards[0].card->record;
    EXPECT_EQ(got.lastName, GetParam().expected.lastName);
    EXPECT_EQ(got.firstName, GetParam().expected.firstName);
    EXPECT_EQ(got.company, GetParam().expected.company);
    EXPECT_EQ(got.address, GetParam().expected.address);
    EXPECT_EQ(got.city, GetParam().expected.city);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrailingBackslash,
    testing::Values(
        BackslashCase{"NameIn30", "BEGIN:VCARD\nVERSION:3.0\nN:Smith;John\\\nEND:VCARD\n",
                      {.lastName = "Smith", .firstName = "John\\"}},
        BackslashCase{"OrgIn21", "BEGIN:VCARD\nVERSION:2.1\nN:Smith;John\nORG:Acme\\\nEND:VCARD\n",
                      {.lastName = "Smith", .firstName = "John", .company = "Acme\\"}},
        // 2.1's backslash is plain text before anything but ';', so the next part stays apart.
        BackslashCase{"MidValueIn21", "BEGIN:VCARD\nVERSION:2.1\nN:Smith\\;John\nADR:;;Main St\\;Rome\nEND:VCARD\n",
                      {.lastName = "Smith;John", .address = "Main St;Rome"}},
        BackslashCase{"LastAddressPartIn30", "BEGIN:VCARD\nVERSION:3.0\nN:Lee\nADR:;;Main St;Rome\\\nEND:VCARD\n",
                      {.lastName = "Lee", .address = "Main St", .city = "Rome\\"}}),
    [](const testing::TestParamInfo<BackslashCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace qcf::exchange
