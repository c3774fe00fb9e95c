#pragma once
// Cards between the card file in a directory and vCard or CSV files, through the store's
// locked operations.
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/cards.h"

namespace qcf::exchange {

// Every card of the card file with its log, read under the index's shared lock so that no
// card is added or changed halfway through. A card's unreadable file or log is StoreError.
std::vector<CardData> readAllCards(const std::filesystem::path& dir);

std::string exportCards(const std::filesystem::path& dir, Format format);

// What became of each card of a file (in file order).
struct AddOutcome {
    int number = 0;         // the card's number when it was added
    std::string problem;    // why it was not added, or what went wrong after it was
    RefusalKind kind = RefusalKind::Malformed;
};

struct ImportResult {
    std::vector<AddOutcome> outcomes;
    int added = 0;
    int refused = 0;
    bool failed = false;    // something besides a refused card went wrong
};

// Adds the file's good cards as new cards, numbered after the existing ones, each with its log,
// exactly as key 2 adds one (the index row and the card file under the index lock). Cards past
// the 750 the card file holds are refused. A missing index is StoreError NotFound, and then
// nothing is written.
ImportResult addCards(const std::filesystem::path& dir, const ReadFile& file);

// The report: a line per card (added as what number, what was changed to fit, or why it was
// refused), then the counts.
std::string importReport(const ReadFile& file, const ImportResult& result);

}  // namespace qcf::exchange
