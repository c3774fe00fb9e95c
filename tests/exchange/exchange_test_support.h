#pragma once
// Helpers for the exchange tests: fixture files, and cards read back from a directory.
#include <filesystem>
#include <ostream>
#include <string>

#include "charset/cp437.h"
#include "store/card_file.h"
#include "support/test_support.h"

namespace qcf {

// Failures show a card's fields as text (code page 437 as UTF-8), not its bytes in memory.
inline void PrintTo(const ContactRecord& record, std::ostream* out) {
    *out << "{";
    for (const std::string* field : record.fields()) *out << "\"" << cp437ToUtf8(*field) << "\" ";
    *out << "}";
}

}  // namespace qcf

namespace qcf::test {

inline std::filesystem::path exchangeFixture(std::string_view name) {
    return std::filesystem::path(QCF_EXCHANGE_FIXTURES) / name;
}

inline std::filesystem::path sampleDir() { return std::filesystem::path(QCF_SAMPLE_DIR); }

// The original record date the tests give cards from elsewhere.
inline constexpr std::string_view kImportDate = "071526";

}  // namespace qcf::test
