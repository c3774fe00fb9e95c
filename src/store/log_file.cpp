/*
 * Reads, parses and appends the log of one card, each entry stored as one record line of two
 * values. Reads go through readFileLocked and appends through appendFileLocked. parseLog throws on
 * damage, while parseLogWhileWhole keeps the entries before it.
 */
#include "store/log_file.h"

#include "store/files.h"
#include "store/record_index.h"
#include "store/store_error.h"
#include "store/values.h"

namespace qcf {

std::string logFileName(std::string_view recordNumber) { return recordFileName("QCFRL", recordNumber); }

std::vector<LogEntry> readLog(const std::filesystem::path& dir, std::string_view recordNumber) {
    return parseLog(readFileLocked(dir / logFileName(recordNumber)));
}

std::vector<LogEntry> parseLog(std::string_view bytes) {
    ValueReader reader(bytes);
    std::vector<LogEntry> entries;
    while (!reader.atEnd()) {
        LogEntry entry;
        entry.firstLine = reader.next();
        entry.secondLine = reader.next();
        entries.push_back(std::move(entry));
    }
    return entries;
}

LogRead readLogWhileWhole(const std::filesystem::path& dir, std::string_view recordNumber) {
    return parseLogWhileWhole(readFileLocked(dir / logFileName(recordNumber)));
}

LogRead parseLogWhileWhole(std::string_view bytes) {
    ValueReader reader(bytes);
    LogRead read;
    try {
        while (!reader.atEnd()) {
            LogEntry entry;
            entry.firstLine = reader.next();
            entry.secondLine = reader.next();
            // An entry is pushed only after both of its values were read, so an entry cut short is
            // dropped.
            read.entries.push_back(std::move(entry));
        }
    } catch (const StoreError& e) {
        // Only damage is absorbed; other error kinds still reach the caller.
        if (e.kind() != StoreErrorKind::Damaged) throw;
        read.damage = e.what();
    }
    return read;
}

void appendLogEntry(const std::filesystem::path& dir, std::string_view recordNumber, const LogEntry& entry) {
    // Both lines go out as one formatted record line, written in one append.
    appendFileLocked(dir / logFileName(recordNumber), formatRecordLine({entry.firstLine, entry.secondLine}));
}

}  // namespace qcf
