#include "store/log_file.h"

#include "store/files.h"
#include "store/record_index.h"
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

void appendLogEntry(const std::filesystem::path& dir, std::string_view recordNumber, const LogEntry& entry) {
    appendFileLocked(dir / logFileName(recordNumber), formatRecordLine({entry.firstLine, entry.secondLine}));
}

}  // namespace qcf
