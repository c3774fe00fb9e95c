#include "store/record_index.h"

#include <utility>

#include "store/files.h"
#include "store/store_error.h"
#include "store/values.h"

namespace qcf {

namespace {

std::filesystem::path indexPath(const std::filesystem::path& dir) { return dir / kIndexFileName; }

std::string capacityText() { return std::to_string(kIndexCapacity); }

}  // namespace

const IndexRow* RecordIndex::row(long long r) const {
    if (r < 1 || r > static_cast<long long>(rows.size())) return nullptr;
    return &rows[static_cast<std::size_t>(r - 1)];
}

bool isPlainRecordNumber(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

RecordIndex parseIndex(std::string_view bytes) {
    RecordIndex index;
    ValueReader reader(bytes);
    while (!reader.atEnd()) {
        if (index.count() == kIndexCapacity) {
            throw StoreError(std::string(kIndexFileName) + " holds more than " + capacityText() +
                             " cards, the most this program can keep");
        }
        IndexRow row;
        row.number = reader.next();
        row.lastName = reader.next();
        row.firstName = reader.next();
        row.company = reader.next();
        // The number names the card's files; anything but digits could name some other file.
        if (!isPlainRecordNumber(row.number)) {
            throw StoreError("Damaged index " + std::string(kIndexFileName) + ": line " +
                             std::to_string(index.count() + 1) + " has the record number \"" +
                             row.number + "\"");
        }
        index.rows.push_back(std::move(row));
    }
    return index;
}

std::string formatIndex(const RecordIndex& index) {
    std::string bytes;
    for (const IndexRow& row : index.rows) {
        bytes += formatRecordLine({row.number, row.lastName, row.firstName, row.company});
    }
    return bytes;
}

RecordIndex loadIndex(const std::filesystem::path& dir) { return parseIndex(readFileLocked(indexPath(dir))); }

void saveIndex(const std::filesystem::path& dir, const RecordIndex& index) {
    // A longer file could not be loaded again.
    if (index.count() > kIndexCapacity) {
        throw StoreError("The card file is full: it holds " + capacityText() +
                         " cards, the most this program can keep");
    }
    replaceFileLocked(indexPath(dir), formatIndex(index));
}

void releaseIndex(RecordIndex& index) { index.rows.clear(); }

int appendIndexRow(const std::filesystem::path& dir, RecordIndex& index, std::string lastName,
                   std::string firstName, std::string company) {
    ExclusiveFileLock lock(indexPath(dir));
    RecordIndex current = parseIndex(lock.read());
    if (current.count() >= kIndexCapacity) {
        throw StoreError("The card file is full: it holds " + capacityText() +
                         " cards, the most this program can keep");
    }
    const int number = current.count() + 1;
    current.rows.push_back(
        IndexRow{std::to_string(number), std::move(lastName), std::move(firstName), std::move(company)});
    const std::string bytes = formatIndex(current);
    lock.replace(bytes);
    // What a later load will see, with any character the file cannot hold already replaced.
    index = parseIndex(bytes);
    return number;
}

}  // namespace qcf
