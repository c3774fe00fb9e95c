#pragma once
// The index file QCF.DAT and the in-memory RecordIndex, and the writers that change a card's
// index row together with its card file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/card_file.h"

namespace qcf {

inline constexpr int kIndexCapacity = 750;
inline constexpr const char* kIndexFileName = "QCF.DAT";

struct IndexRow {
    std::string number;  // the card's RecordNumber text
    std::string lastName;
    std::string firstName;
    std::string company;
    bool operator==(const IndexRow&) const = default;
};

struct RecordIndex {
    std::vector<IndexRow> rows;  // row r is rows[r - 1]
    int count() const { return static_cast<int>(rows.size()); }
    // Row r (1-based), or nullptr when the index holds no such row.
    const IndexRow* row(long long r) const;
};

// A record number usable in a file name: one or more plain digits.
bool isPlainRecordNumber(std::string_view text);
// prefix + number + ".DAT", the name of one of a card's files; a number that is not plain digits
// is a damaged index (StoreError Damaged) and never reaches the file system.
std::string recordFileName(std::string_view prefix, std::string_view recordNumber);

// Pure parts, for tests and the loaders.
RecordIndex parseIndex(std::string_view bytes);
std::string formatIndex(const RecordIndex& index);

// A missing index is StoreError NotFound "File not found"; a damaged one StoreError Damaged.
RecordIndex loadIndex(const std::filesystem::path& dir);
// Reads the index as loadIndex does, with the same errors, but keeps none of it: for start-up,
// which only needs to know that the file is there and whole. Returns the number of rows.
int checkIndex(const std::filesystem::path& dir);
void releaseIndex(RecordIndex& index);

// Every writer below holds the index lock across read, change and write, and changes the file as
// it stands on disk, so what another copy of the program wrote meanwhile is kept. None of them
// ever creates the index: a missing one is StoreError NotFound "File not found", and no file is
// created or changed. `index` or the result is what a later load will see.

// The record number a new card gets in `index`: its row, unless another row already has that
// number; then one above the highest number in the index.
std::string newRecordNumber(const RecordIndex& index);

// Adds a new card: row N + 1 of the index as it stands (number from newRecordNumber, lastName,
// firstName and company taken from firstCard), the card file holding firstCard and the card's
// companion file (companionFileName) holding `companion`, all under the index lock. An empty
// `companion` gives the card none: a companion file of that number, which no row named, goes.
// Refuses the card when the index holds kIndexCapacity rows. When the index cannot be written,
// the card file and the companion file go again. Returns the new row.
int appendIndexRow(const std::filesystem::path& dir, RecordIndex& index, const ContactRecord& firstCard,
                   std::string_view companion = {});
// The same with a first card of the names and the company only (the fields of an empty entry
// elsewhere); kept while callers move to the form above.
int appendIndexRow(const std::filesystem::path& dir, RecordIndex& index, std::string lastName,
                   std::string firstName, std::string company);

// The cells of one row that an edit changes; a cell without a value is left as it is.
struct IndexCellChanges {
    std::optional<std::string> lastName = std::nullopt;
    std::optional<std::string> firstName = std::nullopt;
    std::optional<std::string> company = std::nullopt;
    bool any() const { return lastName || firstName || company; }
};

// Changes the given cells of row `row`, in one write. The row must still hold `recordNumber` in
// its number column (rows never move, so anything else is StoreError Damaged). Without changes
// nothing is written. Returns the index as it now stands.
RecordIndex updateIndexRow(const std::filesystem::path& dir, int row, std::string_view recordNumber,
                           const IndexCellChanges& changes);

// What a card's edit started from: its index row and its card file's bytes, as read.
struct CardVersion {
    IndexRow row;
    std::string cardBytes;
    bool operator==(const CardVersion&) const = default;
};

// A card as read for showing and editing, with the version its edit starts from.
struct OpenedCard {
    ContactRecord record;
    CardVersion version;
};

// Reads the card file that an index row names.
OpenedCard openCard(const std::filesystem::path& dir, const IndexRow& row);

// The card's companion file as an edit changes it; the store never looks inside.
struct CompanionEdit {
    std::string openedOn;  // its bytes when the card was read; "" for none
    std::string bytes;     // what it is to hold; "" for none, and the file goes
};

// Saves an edited card: the row's changed cells as updateIndexRow does, then the whole card file,
// and, when given, the companion file, all under the index lock, but only when the row, the card
// file and the companion file on disk are still `openedOn`. Otherwise another copy saved the card
// meanwhile, and nothing is written: StoreError Changed. A companion file that would not change
// is not written. When a write fails, the files written before it are put back. Returns the index
// as it now stands.
RecordIndex saveEditedCard(const std::filesystem::path& dir, int row, const CardVersion& openedOn,
                           const IndexCellChanges& changes, const ContactRecord& record,
                           const std::optional<CompanionEdit>& companion = std::nullopt);

}  // namespace qcf
