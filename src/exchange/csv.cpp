// CSV after RFC 4180, read with libcsv (quoted values, embedded line breaks, doubled quotes);
// the header row names the columns, in any order.
#include <csv.h>

#include <map>
#include <string>

#include "exchange/cards.h"

namespace qcf::exchange {

namespace {

std::string csvQuoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// The log's lines, two per entry, each on a line of its own: a log line never holds a line break.
std::string logText(const std::vector<LogEntry>& log) {
    std::string out;
    for (const LogEntry& entry : log) {
        if (!out.empty()) out += '\n';
        out += utf8Text(entry.firstLine) + '\n' + utf8Text(entry.secondLine);
    }
    return out;
}

std::vector<std::string> logLines(std::string_view cell) {
    std::vector<std::string> lines;
    if (cell.empty()) return lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cell.size(); ++i) {
        if (i == cell.size() || cell[i] == '\n' || cell[i] == '\r') {
            lines.emplace_back(cell.substr(start, i - start));
            if (i + 1 < cell.size() && cell[i] == '\r' && cell[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    return lines;
}

struct Row {
    int line = 0;
    std::vector<std::string> cells;
};

// Rows with the line each begins on, fed to libcsv a byte at a time so that the line is exact.
struct RowCollector {
    std::vector<Row> rows;
    Row current;
    int line = 1;
    bool betweenRows = true;

    static void onField(void* data, std::size_t size, void* self) {
        auto* me = static_cast<RowCollector*>(self);
        me->current.cells.emplace_back(data == nullptr ? "" : std::string(static_cast<const char*>(data), size));
    }
    static void onRow(int, void* self) {
        auto* me = static_cast<RowCollector*>(self);
        me->rows.push_back(std::move(me->current));
        me->current = Row{};
        me->betweenRows = true;
    }
};

std::vector<Row> parseRows(std::string_view text) {
    csv_parser parser{};
    // Strict: a stray quote shifts every later value of the file, so no row after it can be
    // trusted, and a file cut inside a quoted value is told, not taken as a long last value.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw ExchangeError("out of memory");
    RowCollector collector;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (collector.betweenRows && c != '\r' && c != '\n') {
            collector.betweenRows = false;
            collector.current.line = collector.line;
        }
        if (csv_parse(&parser, &text[i], 1, RowCollector::onField, RowCollector::onRow, &collector) != 1) {
            const int error = csv_error(&parser);
            csv_free(&parser);
            if (error != CSV_EPARSE) throw ExchangeError(csv_strerror(error));
            throw ExchangeError("line " + std::to_string(collector.line) +
                                ": a double quote where CSV allows none (inside a value that is not quoted, "
                                "or after the closing quote of one), so the values after it cannot be told apart");
        }
        if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++collector.line;
    }
    const int startOfLast = collector.current.line;
    const bool failed = csv_fini(&parser, RowCollector::onField, RowCollector::onRow, &collector) != 0;
    csv_free(&parser);
    if (failed) {
        throw ExchangeError("the file ends inside a quoted value of the row that begins on line " +
                            std::to_string(startOfLast) + ": it may have been cut short");
    }
    return std::move(collector.rows);
}

bool allEmpty(const std::vector<std::string>& cells) {
    for (const std::string& c : cells) {
        if (!c.empty()) return false;
    }
    return true;
}

}  // namespace

std::string writeCsv(const std::vector<CardData>& cards) {
    std::string out;
    for (std::size_t i = 0; i < kFieldMappings.size(); ++i) out += (i > 0 ? "," : "") + csvQuoted(kFieldMappings[i].column);
    out += "\r\n";
    for (const CardData& card : cards) {
        for (std::size_t i = 0; i < kFieldMappings.size(); ++i) {
            const std::size_t field = kFieldMappings[i].field;
            const std::string value = field == kLogField ? logText(card.log) : utf8Text(*card.record.fields()[field]);
            out += (i > 0 ? "," : "") + csvQuoted(value);
        }
        out += "\r\n";
    }
    return out;
}

ReadFile readCsv(std::string_view text, std::string_view startDate) {
    ReadFile file;
    file.format = Format::Csv;
    const std::vector<Row> rows = parseRows(text);
    if (rows.empty()) throw ExchangeError("the file is empty");

    // The header: which field each column holds.
    const Row& header = rows.front();
    std::vector<std::optional<std::size_t>> fieldOf(header.cells.size());
    std::map<std::size_t, std::size_t> columnOf;
    for (std::size_t c = 0; c < header.cells.size(); ++c) {
        fieldOf[c] = fieldOfColumn(header.cells[c]);
        if (!fieldOf[c]) {
            file.notes.push_back("column " + std::to_string(c + 1) + " (\"" + header.cells[c] +
                                 "\") is no card field and is passed over");
            continue;
        }
        if (const auto [it, fresh] = columnOf.emplace(*fieldOf[c], c); !fresh) {
            throw ExchangeError("the header row names the " + std::string(mappingOf(*fieldOf[c]).name) +
                                " twice, in columns " + std::to_string(it->second + 1) + " and " +
                                std::to_string(c + 1));
        }
    }
    if (columnOf.empty()) {
        std::string start(header.cells.empty() ? "" : header.cells.front().substr(0, 40));
        throw ExchangeError("this is neither a vCard file nor a CSV file whose header row names card fields "
                            "such as Last Name, First Name or Company (its first value is \"" + start + "\")");
    }

    for (std::size_t r = 1; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (allEmpty(row.cells)) continue;
        if (row.cells.size() != header.cells.size()) {
            ReadCard refused;
            refused.line = row.line;
            refused.refusal = "the row on line " + std::to_string(row.line) + " has " +
                              std::to_string(row.cells.size()) + " values, the header " +
                              std::to_string(header.cells.size());
            file.cards.push_back(std::move(refused));
            continue;
        }
        FoundCard found;
        bool oddLog = false;
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            if (!fieldOf[c]) continue;
            if (*fieldOf[c] != kLogField) {
                found.fields[*fieldOf[c]] = row.cells[c];
                continue;
            }
            const std::vector<std::string> lines = logLines(row.cells[c]);
            oddLog = lines.size() % 2 != 0;
            for (std::size_t i = 0; i + 1 < lines.size(); i += 2) found.log.push_back({lines[i], lines[i + 1]});
        }
        if (oddLog) {
            ReadCard refused;
            refused.line = row.line;
            refused.refusal = "the log of the row on line " + std::to_string(row.line) +
                              " has an odd number of lines; each log entry is two lines";
            file.cards.push_back(std::move(refused));
            continue;
        }
        file.cards.push_back(finishCard(row.line, found, startDate));
    }
    return file;
}

}  // namespace qcf::exchange
