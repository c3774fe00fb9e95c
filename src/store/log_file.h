#pragma once
// The log file QCFRL<n>.DAT of one card: dated two-line entries, oldest first, only ever added to.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qcf {

struct LogEntry {
    std::string firstLine;   // the stamp of the moment it was made, then the first typed line
    std::string secondLine;  // the second typed line
    bool operator==(const LogEntry&) const = default;
};

// "QCFRL" + number + ".DAT"; a number that is not plain digits is a damaged index (StoreError
// Damaged).
std::string logFileName(std::string_view recordNumber);

// Every entry of the card's log, in file order. A card without a log: StoreError NotFound.
// A log ending inside an entry (one item of its last line, or an empty line at the end) is read
// like every data file: the value that should follow is missing, StoreError Damaged
// "Input past end of file". The program itself appends whole lines only.
std::vector<LogEntry> readLog(const std::filesystem::path& dir, std::string_view recordNumber);
// The entries of a log file's bytes, by the same rules.
std::vector<LogEntry> parseLog(std::string_view bytes);

// A log as far as it can be read: its whole entries before any damage, and the damage's text
// (empty when the log is whole). A log cut short keeps the entries written before the cut.
struct LogRead {
    std::vector<LogEntry> entries;
    std::string damage;
};
// By readLog's rules, but damage ends the entries instead of throwing. A missing log is still
// StoreError NotFound, and a log that cannot be opened StoreError Io.
LogRead readLogWhileWhole(const std::filesystem::path& dir, std::string_view recordNumber);
LogRead parseLogWhileWhole(std::string_view bytes);

// Adds one entry as one line at the end of the card's log, creating the log when missing. Takes
// only the log's lock, so it may be called while the index lock is held, never the other way.
// A failed append leaves the log as it was (never half a line) and is StoreError Io.
void appendLogEntry(const std::filesystem::path& dir, std::string_view recordNumber, const LogEntry& entry);

}  // namespace qcf
