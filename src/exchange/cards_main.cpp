// qcf-cards: the cards of a card file out to vCard or CSV, and in from them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "store/files.h"
#include "store/record_index.h"
#include "store/store_error.h"

namespace {

using qcf::exchange::Format;

constexpr const char* kUsage =
    "Usage: qcf-cards [--data DIR] export --format vcard|csv [FILE]\n"
    "       qcf-cards [--data DIR] import [--format vcard|csv] FILE\n"
    "       qcf-cards --help | --version\n"
    "\n"
    "export   writes every card, with its log, as vCard 3.0 or as CSV with a header row (UTF-8),\n"
    "         to FILE or to standard output (also FILE -).\n"
    "import   adds the cards of a vCard (2.1, 3.0, 4.0) or CSV file as new cards, numbered after\n"
    "         the existing ones, and reports what was added, changed to fit, or refused.\n"
    "         The format is told by the content unless --format says it. FILE - is standard input.\n"
    "--data DIR  the directory of the card file (QCF.DAT); the current directory by default.\n"
    "\n"
    "Exit status: 0 all went well, 1 a card was refused or a file could not be used, 2 bad usage.\n";

constexpr const char* kVersion = "qcf-cards " QCF_CARDS_VERSION "\n";

int usageError(const std::string& what) {
    std::cerr << "qcf-cards: " << what << "\n" << kUsage;
    return 2;
}

int failure(const std::string& what) {
    std::cerr << "qcf-cards: " << what << "\n";
    return 1;
}

int noCardFile(const std::filesystem::path& dir, const std::string& consequence) {
    return failure(dir.string() + " holds no card file (" + qcf::kIndexFileName + " is missing); " + consequence);
}

std::optional<Format> formatNamed(const std::string& name) {
    if (name == "vcard" || name == "vcf") return Format::VCard;
    if (name == "csv") return Format::Csv;
    return std::nullopt;
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return qcf::compactDateOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int runExport(const std::filesystem::path& dir, Format format, const std::optional<std::string>& file) {
    std::vector<qcf::exchange::CardData> cards;
    try {
        cards = qcf::exchange::readAllCards(dir);
    } catch (const qcf::StoreError& e) {
        if (!std::filesystem::exists(dir / qcf::kIndexFileName)) return noCardFile(dir, "nothing was exported");
        return failure(dir.string() + ": " + e.what() + "; nothing was exported");
    }
    const std::string bytes =
        format == Format::VCard ? qcf::exchange::writeVCards(cards) : qcf::exchange::writeCsv(cards);
    if (!file || *file == "-") {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        if (!std::cout) return failure("standard output: " + std::string(std::strerror(errno)));
        return 0;
    }
    try {
        qcf::replaceFileLocked(*file, bytes, qcf::IfMissing::Create);
    } catch (const qcf::StoreError& e) {
        return failure(*file + ": " + e.what());
    }
    std::cout << "Exported " << cards.size() << (cards.size() == 1 ? " card" : " cards") << " to " << *file << ".\n";
    return 0;
}

int runImport(const std::filesystem::path& dir, std::optional<Format> format, const std::string& file) {
    std::ostringstream content;
    if (file == "-") {
        content << std::cin.rdbuf();
        if (std::cin.bad()) return failure("standard input: cannot be read: " + std::string(std::strerror(errno)));
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) return failure(file + ": cannot be read: " + std::strerror(errno));
        content << in.rdbuf();
        if (in.bad()) return failure(file + ": cannot be read: " + std::strerror(errno));
    }

    qcf::exchange::ReadFile read;
    try {
        read = qcf::exchange::readCards(content.str(), format, today());
    } catch (const qcf::exchange::ExchangeError& e) {
        return failure(file + ": " + e.what() + "; nothing was imported");
    }
    qcf::exchange::ImportResult result;
    try {
        result = qcf::exchange::addCards(dir, read);
    } catch (const qcf::StoreError& e) {
        // Only the index is read before the first card is written.
        if (!std::filesystem::exists(dir / qcf::kIndexFileName)) return noCardFile(dir, "nothing was imported");
        return failure(dir.string() + ": " + e.what() + "; nothing was imported");
    }
    std::cout << qcf::exchange::importReport(read, result);
    return result.refused > 0 || result.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path dir = ".";
    std::optional<std::string> formatName;
    std::vector<std::string> words;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const std::string& option, std::string& out) -> bool {
            if (arg.starts_with(option + "=")) {
                out = arg.substr(option.size() + 1);
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (optionsEnd || arg == "-" || !arg.starts_with("-")) {
            words.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << kVersion;
            return 0;
        } else if (arg == "--data" || arg.starts_with("--data=")) {
            std::string d;
            if (!value("--data", d) || d.empty()) return usageError("--data needs a directory");
            dir = d;
        } else if (arg == "--format" || arg.starts_with("--format=")) {
            std::string f;
            if (!value("--format", f)) return usageError("--format needs vcard or csv");
            formatName = f;
        } else {
            return usageError("unknown option " + arg);
        }
    }
    std::optional<Format> format;
    if (formatName) {
        format = formatNamed(*formatName);
        if (!format) return usageError("unknown format " + *formatName + " (vcard or csv)");
    }
    if (words.empty()) return usageError("export or import?");
    const std::string command = words.front();
    if (command == "export") {
        if (!format) return usageError("export needs --format vcard or --format csv");
        if (words.size() > 2) return usageError("export writes one file");
        return runExport(dir, *format, words.size() == 2 ? std::optional<std::string>(words[1]) : std::nullopt);
    }
    if (command == "import") {
        if (words.size() != 2) return usageError(words.size() < 2 ? "import needs a FILE" : "import reads one file");
        return runImport(dir, format, words[1]);
    }
    return usageError("unknown command " + command);
}
