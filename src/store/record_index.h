#pragma once
// The index file QCF.DAT and the in-memory RecordIndex.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// Pure parts, for tests and the loaders.
RecordIndex parseIndex(std::string_view bytes);
std::string formatIndex(const RecordIndex& index);

RecordIndex loadIndex(const std::filesystem::path& dir);
void saveIndex(const std::filesystem::path& dir, const RecordIndex& index);
void releaseIndex(RecordIndex& index);

// Appends a new card's row to the index file as it stands now, under an exclusive lock, so a
// card added meanwhile by another copy of the program keeps its row. The new row's number is
// the next one in the file. `index` becomes the file's new contents; returns the new row.
int appendIndexRow(const std::filesystem::path& dir, RecordIndex& index, std::string lastName,
                   std::string firstName, std::string company);

}  // namespace qcf
