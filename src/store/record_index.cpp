#include "store/record_index.h"

#include <algorithm>
#include <utility>

#include "store/files.h"
#include "store/store_error.h"
#include "store/values.h"

namespace qcf {

namespace {

std::filesystem::path indexPath(const std::filesystem::path& dir) { return dir / kIndexFileName; }

std::string capacityText() { return std::to_string(kIndexCapacity); }

std::string inQuotes(std::string_view text) { return "\"" + printableText(text) + "\""; }

StoreError damagedIndex(const std::string& what) {
    return StoreError(StoreErrorKind::Damaged, "Damaged index " + std::string(kIndexFileName) + ": " + what);
}

// The exclusive lock every index writer holds; it never creates a missing index.
class IndexLock {
public:
    explicit IndexLock(const std::filesystem::path& dir) : lock_(indexPath(dir), IfMissing::Fail) {}
    RecordIndex read() const { return parseIndex(lock_.read()); }
    std::string bytes() const { return lock_.read(); }
    // Puts back bytes read before under this lock, after a save that could not be finished.
    // Best effort: should this fail too, the index stays whole as it was last written.
    void putBack(std::string_view bytes) {
        try {
            lock_.replace(bytes);
        } catch (const StoreError&) {
        }
    }
    // Replaces the index whole; returns it as a later load will see it, with any character the
    // file cannot hold already replaced.
    RecordIndex replace(const RecordIndex& index) {
        const std::string bytes = formatIndex(index);
        lock_.replace(bytes);
        return parseIndex(bytes);
    }

private:
    ExclusiveFileLock lock_;
};

// Row `row` of the index as read under the lock, checked to be the card the caller means.
IndexRow& rowOfCard(RecordIndex& index, int row, std::string_view recordNumber) {
    if (row < 1 || row > index.count()) {
        throw damagedIndex("line " + std::to_string(row) + " of card " + inQuotes(recordNumber) + " is gone");
    }
    IndexRow& found = index.rows[static_cast<std::size_t>(row - 1)];
    if (found.number != recordNumber) {
        throw damagedIndex("line " + std::to_string(row) + " has the record number " + inQuotes(found.number) +
                           " instead of " + inQuotes(recordNumber));
    }
    return found;
}

// Changes the cells in the index as read under `lock` and writes it if anything changed.
RecordIndex updateUnderLock(IndexLock& lock, int row, std::string_view recordNumber,
                            const IndexCellChanges& changes) {
    RecordIndex index = lock.read();
    IndexRow& cells = rowOfCard(index, row, recordNumber);
    if (!changes.any()) return index;
    if (changes.lastName) cells.lastName = *changes.lastName;
    if (changes.firstName) cells.firstName = *changes.firstName;
    if (changes.company) cells.company = *changes.company;
    return lock.replace(index);
}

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

std::string recordFileName(std::string_view prefix, std::string_view recordNumber) {
    if (!isPlainRecordNumber(recordNumber)) {
        throw damagedIndex("the record number " + inQuotes(recordNumber) + " names no card file");
    }
    return std::string(prefix) + std::string(recordNumber) + ".DAT";
}

namespace {

// Reads the rows one after the other with the checks every reader makes, handing each to
// `take`; returns how many there are.
template <class Take>
int readIndexRows(std::string_view bytes, Take take) {
    int count = 0;
    ValueReader reader(bytes);
    while (!reader.atEnd()) {
        if (count == kIndexCapacity) {
            throw StoreError(StoreErrorKind::Damaged, std::string(kIndexFileName) + " holds more than " +
                                                          capacityText() + " cards, the most this program can keep");
        }
        IndexRow row;
        row.number = reader.next();
        row.lastName = reader.next();
        row.firstName = reader.next();
        row.company = reader.next();
        // The number names the card's files; anything but digits could name some other file.
        if (!isPlainRecordNumber(row.number)) {
            throw damagedIndex("line " + std::to_string(count + 1) + " has the record number " +
                               inQuotes(row.number));
        }
        ++count;
        take(std::move(row));
    }
    return count;
}

}  // namespace

RecordIndex parseIndex(std::string_view bytes) {
    RecordIndex index;
    readIndexRows(bytes, [&index](IndexRow&& row) { index.rows.push_back(std::move(row)); });
    return index;
}

int checkIndex(const std::filesystem::path& dir) {
    return readIndexRows(readFileLocked(indexPath(dir)), [](IndexRow&&) {});
}

std::string formatIndex(const RecordIndex& index) {
    std::string bytes;
    for (const IndexRow& row : index.rows) {
        bytes += formatRecordLine({row.number, row.lastName, row.firstName, row.company});
    }
    return bytes;
}

RecordIndex loadIndex(const std::filesystem::path& dir) { return parseIndex(readFileLocked(indexPath(dir))); }

void releaseIndex(RecordIndex& index) { index.rows.clear(); }

namespace {

// Digit strings compared as the numbers they are (leading zeros aside), however long.
bool numberBelow(std::string_view a, std::string_view b) {
    auto significant = [](std::string_view t) {
        const std::size_t first = t.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : t.substr(first);
    };
    a = significant(a);
    b = significant(b);
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::string nextNumber(std::string_view digits) {
    std::string n(digits);
    for (std::size_t i = n.size(); i-- > 0;) {
        if (n[i] != '9') {
            ++n[i];
            return n.substr(std::min(n.find_first_not_of('0'), n.size() - 1));
        }
        n[i] = '0';
    }
    return "1" + n;  // every digit was a 9
}

}  // namespace

std::string newRecordNumber(const RecordIndex& index) {
    // The number a new card gets is its row, rows + 1, unless an index written elsewhere
    // already gives that number to a card; then it is the smallest number above every number
    // in the index, so the new card's files never replace another card's.
    const std::string usual = std::to_string(index.count() + 1);
    std::string highest = "0";
    bool taken = false;
    for (const IndexRow& row : index.rows) {
        if (row.number == usual) taken = true;
        if (numberBelow(highest, row.number)) highest = row.number;
    }
    return taken ? nextNumber(highest) : usual;
}

int appendIndexRow(const std::filesystem::path& dir, RecordIndex& index, const ContactRecord& firstCard,
                   std::string_view companion) {
    IndexLock lock(dir);
    RecordIndex current = lock.read();
    if (current.count() >= kIndexCapacity) {
        throw StoreError(StoreErrorKind::Io,
                         "The card file is full: it holds " + capacityText() + " cards, the most this program can keep");
    }
    const int row = current.count() + 1;
    const std::string numberText = newRecordNumber(current);

    // Crash story. The companion file is written (or, for a card without one, any file of its
    // name removed) first, then the card file, then the index row that lists both; each file is
    // replaced whole by a rename, so either is there complete or not at all, and the row is the
    // moment the card comes into being.
    // - A kill before the first rename leaves every file as it was (and a hidden temporary, which
    //   the next start removes).
    // - A kill after the companion file or after the card file leaves QCFX<N>.DAT, and maybe
    //   QCF<N>.DAT, without an index row. No row names them, so browsing, search, start-up,
    //   export, re-import and sync never open them. N is not taken: the next new card gets it,
    //   under this same lock, and replaces or removes both before its row lists them. So a
    //   companion file left over never lends its UID or its extras to someone else's card; that
    //   is why a card without a companion file still removes one of its number here.
    // - After the index is written, the card is listed and its card file opens: it holds the
    //   names, the company and the start date, and the form's last step replaces it whole. A
    //   kill before that step leaves this first card, which shows and can be edited.
    // A row written before the card file would leave a row without a card file, and every way
    // through the cards would stop at "File not found" there for good; written before the
    // companion file, a card imported without the UID it came with, which the next import adds
    // again. Every file is written under the index lock, taken before the lock of each of the
    // card's files, as every writer takes them.
    const std::filesystem::path cardPath = dir / cardFileName(numberText);
    ExclusiveFileLock companionLock(dir / companionFileName(numberText), IfMissing::Create);
    if (companion.empty()) {
        companionLock.remove();
    } else {
        companionLock.replace(companion);
    }
    // A failed save leaves no file of the number behind that the next card could mistake for its own.
    auto takeBack = [&](bool cardFileToo) {
        std::error_code ignored;
        if (cardFileToo) std::filesystem::remove(cardPath, ignored);
        try {
            companionLock.remove();
        } catch (const StoreError&) {
            // No row names it: the next new card of this number replaces or removes it.
        }
    };
    try {
        writeCardFile(dir, numberText, firstCard, true);
    } catch (const StoreError&) {
        takeBack(false);
        throw;
    }
    current.rows.push_back(IndexRow{numberText, firstCard.lastName, firstCard.firstName, firstCard.company});
    try {
        index = lock.replace(current);
    } catch (const StoreError&) {
        takeBack(true);
        throw;
    }
    return row;
}

int appendIndexRow(const std::filesystem::path& dir, RecordIndex& index, std::string lastName,
                   std::string firstName, std::string company) {
    ContactRecord firstCard;
    firstCard.lastName = std::move(lastName);
    firstCard.firstName = std::move(firstName);
    firstCard.company = std::move(company);
    firstCard.zip = "00000-0000";
    firstCard.flag = "N";
    firstCard.flagDate = "000000";
    return appendIndexRow(dir, index, firstCard);
}

RecordIndex updateIndexRow(const std::filesystem::path& dir, int row, std::string_view recordNumber,
                           const IndexCellChanges& changes) {
    IndexLock lock(dir);
    return updateUnderLock(lock, row, recordNumber, changes);
}

CardVersion cardVersionOf(const IndexRow& row, std::string cardBytes) {
    return CardVersion{row, std::move(cardBytes)};
}

OpenedCard openCard(const std::filesystem::path& dir, const IndexRow& row) {
    std::string bytes = readFileLocked(dir / cardFileName(row.number));
    ContactRecord record = parseCardFile(bytes);
    return OpenedCard{std::move(record), CardVersion{row, std::move(bytes)}};
}

RecordIndex saveEditedCard(const std::filesystem::path& dir, int row, const CardVersion& openedOn,
                           const IndexCellChanges& changes, const ContactRecord& record,
                           const std::optional<CompanionEdit>& companion) {
    // Crash story. The companion file is written first, then the index row's cells, then the card
    // file; each is replaced whole by a rename, and the card's UID, which finds it again, is the
    // same before and after.
    // - A kill after the companion file leaves its new lines beside the old card: the card shows
    //   and exports its old fields with the new extras, and saving the same again (a re-import,
    //   the next sync) finishes the rest, since each save starts from the files as they are.
    // - A kill between the row and the card file leaves the new names in the index and the old
    //   card file, both whole: the card still opens and shows its old contents, a search finds it
    //   by the new name, and saving the edit again puts both in step.
    // The companion file goes first because nothing but qcf-cards reads it, so what the
    // full-screen program shows never runs ahead of it, and a companion file that cannot be
    // written stops the save before anything else changed. Holding the index lock across the
    // check and every write keeps another copy from reading the files half-done or saving the
    // same card in between; the card's own locks are taken after the index lock, as every writer
    // takes them.
    const std::string_view recordNumber = openedOn.row.number;
    IndexLock lock(dir);
    const std::string before = lock.bytes();
    std::optional<ExclusiveFileLock> companionLock;
    std::string companionBefore;
    if (companion) {
        companionLock.emplace(dir / companionFileName(recordNumber), IfMissing::Create);
        companionBefore = companionLock->read();
    }
    {
        // A save replaces only what the form started from: should another copy have saved this
        // card since, its row, its card file or its companion file differs, and writing now would
        // lose its change or leave the files telling two stories.
        RecordIndex current = parseIndex(before);
        const IndexRow& onDisk = rowOfCard(current, row, recordNumber);
        std::string cardBytes;
        try {
            cardBytes = readFileLocked(dir / cardFileName(recordNumber));
        } catch (const StoreError& e) {
            if (e.kind() != StoreErrorKind::NotFound) throw;
        }
        if (!(onDisk == openedOn.row) || cardBytes != openedOn.cardBytes ||
            (companion && companionBefore != companion->openedOn)) {
            throw StoreError(StoreErrorKind::Changed,
                             "Another copy of the program changed card " + std::string(recordNumber));
        }
    }
    const bool companionExisted = companionLock && companionLock->exists();
    bool companionWritten = false;
    if (companion && (companion->bytes != companionBefore || (companion->bytes.empty() && companionExisted))) {
        if (companion->bytes.empty()) {
            companionLock->remove();
        } else {
            companionLock->replace(companion->bytes);
        }
        companionWritten = true;
    }
    // Best effort, as putBack: should this fail too, the companion file holds the new lines whole.
    auto putBackCompanion = [&] {
        if (!companionWritten) return;
        try {
            if (companionExisted) {
                companionLock->replace(companionBefore);
            } else {
                companionLock->remove();
            }
        } catch (const StoreError&) {
        }
    };
    RecordIndex index;
    try {
        index = updateUnderLock(lock, row, recordNumber, changes);
    } catch (const StoreError&) {
        putBackCompanion();
        throw;
    }
    try {
        writeCardFile(dir, recordNumber, record, false);
    } catch (const StoreError&) {
        // The card file kept its old contents: so do the index and the companion file, and the
        // failed save changes none of them.
        if (changes.any()) lock.putBack(before);
        putBackCompanion();
        throw;
    }
    return index;
}

}  // namespace qcf
