/*
 * Reads and writes one card's file, whose sixteen ContactRecord fields are kept in one fixed order
 * and turned into or out of one record line by ValueReader and formatRecordLine. fields() is the
 * only place that order is written, and parsing, formatting and the length check all walk it.
 * Reads go through readFileLocked, and saves replace the file whole through replaceFileLocked. The
 * file also builds the card and companion file names from a record number and converts between the
 * MMDDYY CompactDate and its display form.
 */
#include "store/card_file.h"

#include <vector>

#include "store/files.h"
#include "store/record_index.h"
#include "store/store_error.h"
#include "store/values.h"

namespace qcf {

namespace {

// One list for both constnesses, so the order is written once.
template <class Record>
auto fieldsOf(Record& r) {
    // The order is the card-file order, so moving a field changes where every stored card's values
    // are read from; a count other than kFieldCount would not compile against the fields() return
    // types.
    return std::array{&r.lastName, &r.firstName,       &r.company,  &r.address,
                      &r.city,     &r.state,           &r.zip,      &r.businessPhone,
                      &r.homePhone, &r.fax,            &r.lastContactDate, &r.flag,
                      &r.flagDate, &r.originalRecordDate, &r.remarks, &r.title};
}

}  // namespace

std::array<std::string*, ContactRecord::kFieldCount> ContactRecord::fields() { return fieldsOf(*this); }

std::array<const std::string*, ContactRecord::kFieldCount> ContactRecord::fields() const {
    return fieldsOf(*this);
}

std::string cardFileName(std::string_view recordNumber) { return recordFileName("QCF", recordNumber); }

std::string companionFileName(std::string_view recordNumber) { return recordFileName("QCFX", recordNumber); }

ContactRecord parseCardFile(std::string_view bytes) {
    ValueReader reader(bytes);
    ContactRecord record;
    // Each field takes the next value in order; any values after the sixteenth are left unread.
    for (std::string* field : record.fields()) *field = reader.next();
    return record;
}

ContactRecord readCardFile(const std::filesystem::path& dir, std::string_view recordNumber) {
    return parseCardFile(readFileLocked(dir / cardFileName(recordNumber)));
}

std::string formatCardFile(const ContactRecord& record) {
    std::vector<std::string> values;
    values.reserve(ContactRecord::kFieldCount);
    for (const std::string* field : record.fields()) values.push_back(*field);
    return formatRecordLine(values);
}

void writeCardFile(const std::filesystem::path& dir, std::string_view recordNumber,
                   const ContactRecord& record, bool isNew) {
    // A new card's file may not exist yet; it is made whole by the rename, and an edited card's
    // file is made again should it have gone, so a new card and an edited one are written the
    // same way.
    (void)isNew;
    // Every value is checked before anything is written, so an over-long value leaves the file on
    // disk as it was.
    for (const std::string* field : record.fields()) {
        if (field->size() > ContactRecord::kLongestValue) {
            throw StoreError(StoreErrorKind::Damaged,
                             "Could not save " + cardFileName(recordNumber) + ": a value is longer than " +
                                 std::to_string(ContactRecord::kLongestValue) + " characters");
        }
    }
    // IfMissing::Create lets the lock find no file and the replace make it by a rename, which is
    // why isNew changes nothing.
    replaceFileLocked(dir / cardFileName(recordNumber), formatCardFile(record), IfMissing::Create);
}

std::string compactDateDisplay(std::string_view stored) {
    auto part = [&](std::size_t from) {
        // A part starting past the end is empty and substr shortens the last one, so "0307" gives
        // "03/07/" and "03072" gives "03/07/2".
        return from < stored.size() ? std::string(stored.substr(from, 2)) : std::string();
    };
    return part(0) + "/" + part(2) + "/" + part(4);
}

std::string compactDateOf(int year, int month, int day) {
    auto twoDigits = [](int n) {
        // Keeps the last two digits, the added 100 turning a negative remainder positive: 2005
        // gives "05", 7 gives "07", -3 gives "97".
        const int v = ((n % 100) + 100) % 100;
        return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    };
    return twoDigits(month) + twoDigits(day) + twoDigits(year);
}

}  // namespace qcf
