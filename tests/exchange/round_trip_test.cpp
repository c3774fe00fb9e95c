// Export, then import into an empty directory: the same files, byte for byte.
#include <gtest/gtest.h>

#include <map>

#include "exchange/exchange.h"
#include "exchange_test_support.h"
#include "store/log_file.h"
#include "store/record_index.h"

namespace qcf::exchange {
namespace {

std::map<std::string, std::string> filesIn(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = test::readBytes(entry.path());
    }
    return files;
}

// Exports `from`, imports the text into a fresh empty card file, and returns that directory's
// files. The export gives each card of `from` its UID in a companion file, so `from` is read after.
std::map<std::string, std::string> throughFormat(const std::filesystem::path& from, Format format) {
    const std::string text = exportCards(from, format);
    test::TempDir to;
    test::writeBytes(to / kIndexFileName, "");
    const ReadFile read = readCards(text, std::nullopt, test::kImportDate);
    EXPECT_EQ(read.format, format);
    const ImportResult result = addCards(to.path(), read);
    EXPECT_EQ(result.refused, 0) << importReport(read, result);
    EXPECT_FALSE(result.failed);
    return filesIn(to.path());
}

class RoundTrip : public testing::TestWithParam<Format> {};

TEST_P(RoundTrip, SampleCardsComeBackByteForByte) {
    test::TempDir from;
    for (const auto& entry : std::filesystem::directory_iterator(test::sampleDir())) {
        std::filesystem::copy_file(entry.path(), from.path() / entry.path().filename());
    }
    const auto imported = throughFormat(from.path(), GetParam());
    const auto expected = filesIn(from.path());
    ASSERT_TRUE(expected.contains("QCFRL1.DAT"));  // the sample carries logs
    ASSERT_TRUE(expected.contains("QCFX1.DAT"));   // and now UIDs
    EXPECT_EQ(imported, expected);
}

TEST_P(RoundTrip, EveryByteACardCanHoldComesBack) {
    // Every byte but the control bytes (which import never stores) and the double quote the
    // format cannot hold, spread over fields and a log.
    std::string all;
    for (int b = 32; b < 256; ++b) {
        if (b != '"' && b != 127) all += static_cast<char>(b);
    }
    test::TempDir from;
    test::writeBytes(from / kIndexFileName, "");
    ContactRecord card;
    auto fields = card.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) *fields[i] = all.substr(i * 13, 15) + ",;\\ ";
    card.lastName = all;
    card.zip = "";  // an empty value stays empty, though a card from elsewhere gets 00000-0000
    RecordIndex index = loadIndex(from.path());
    appendIndexRow(from.path(), index, card);
    appendLogEntry(from.path(), "1", {all, ""});
    appendLogEntry(from.path(), "1", {"", all.substr(100)});
    const auto imported = throughFormat(from.path(), GetParam());
    EXPECT_EQ(imported, filesIn(from.path()));
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, testing::Values(Format::VCard, Format::Csv),
                         [](const testing::TestParamInfo<Format>& param) {
                             return std::string(param.param == Format::VCard ? "VCard" : "Csv");
                         });

}  // namespace
}  // namespace qcf::exchange
