// CSV after RFC 4180, read with libcsv (quoted values, embedded line breaks, doubled quotes);
// the header row names the columns, in any order.
#include <csv.h>

#include <map>
#include <optional>
#include <string>

#include "exchange/cards.h"
#include "exchange/readers.h"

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

bool allEmpty(const std::vector<std::string>& cells) {
    for (const std::string& c : cells) {
        if (!c.empty()) return false;
    }
    return true;
}

// Characters a spreadsheet takes as the start of a formula.
bool startsFormula(std::string_view value) {
    return !value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@' ||
                              value[0] == '\t');
}

// A number as people type one (+1 555 0100, -5, (555) 0100): a spreadsheet shows it as it
// stands, and no function can hide in it, so it goes out without a guard.
bool plainNumber(std::string_view value) {
    bool digit = false;
    for (char c : value) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (std::string_view(" +-().,/").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return digit;
}

// Whether export puts an apostrophe before the value. A value that begins with an apostrophe
// import would take off gets one more, so that every value comes back as it went.
bool needsGuard(std::string_view value) {
    if (startsFormula(value)) return !plainNumber(value);
    return value.size() > 1 && value[0] == '\'' && needsGuard(value.substr(1));
}

}  // namespace

std::string guardedCell(std::string_view value) {
    return needsGuard(value) ? "'" + std::string(value) : std::string(value);
}

std::string unguardedCell(std::string_view cell) {
    if (cell.size() > 1 && cell[0] == '\'' && needsGuard(cell.substr(1))) cell.remove_prefix(1);
    return std::string(cell);
}

std::string writeCsv(const std::vector<CardData>& cards) {
    std::string out;
    for (std::size_t i = 0; i < kFieldMappings.size(); ++i) out += (i > 0 ? "," : "") + csvQuoted(kFieldMappings[i].column);
    out += "\r\n";
    for (const CardData& card : cards) {
        for (std::size_t i = 0; i < kFieldMappings.size(); ++i) {
            const std::size_t field = kFieldMappings[i].field;
            const std::string value = field == kLogField ? logText(card.log) : utf8Text(*card.record.fields()[field]);
            out += (i > 0 ? "," : "") + csvQuoted(guardedCell(value));
        }
        out += "\r\n";
    }
    return out;
}

struct CsvReader::State {
    std::string startDate;
    CardStream::CardCallback onCard;
    CardStream::NoteCallback onNote;
    csv_parser parser{};

    struct Row {
        int line = 0;
        std::vector<std::string> cells;
    };
    Row current;
    std::vector<Row> done;         // rows libcsv finished during the last byte, not yet read
    int line = 1;
    bool pendingCr = false;        // a CR whose line end is told by the next byte
    bool betweenRows = true;
    std::size_t rowBytes = 0;

    bool haveHeader = false;
    // Told at the next row or at the end, so that a binary file is called one, not a CSV file
    // with a strange header.
    std::string headerError;
    std::size_t columns = 0;
    std::vector<std::optional<std::size_t>> fieldOf;
    int cards = 0;

    static void onField(void* data, std::size_t size, void* self) {
        auto* me = static_cast<State*>(self);
        me->current.cells.emplace_back(data == nullptr ? "" : std::string(static_cast<const char*>(data), size));
    }
    static void onRow(int, void* self) {
        auto* me = static_cast<State*>(self);
        me->done.push_back(std::move(me->current));
        me->current = Row{};
        me->betweenRows = true;
        me->rowBytes = 0;
    }

    // Rows are read outside libcsv's callbacks, so that nothing is thrown through its C code.
    void readDone() {
        for (Row& row : done) readRow(row);
        done.clear();
    }

    void readHeader(const Row& header) {
        std::map<std::size_t, std::size_t> columnOf;
        fieldOf.assign(header.cells.size(), std::nullopt);
        for (std::size_t c = 0; c < header.cells.size(); ++c) {
            const std::string name = toUtf8(header.cells[c], "");
            fieldOf[c] = fieldOfColumn(name);
            if (!fieldOf[c]) {
                onNote("column " + std::to_string(c + 1) + " (\"" + name + "\") is no card field and is passed over");
                continue;
            }
            if (const auto [it, fresh] = columnOf.emplace(*fieldOf[c], c); !fresh) {
                headerError = ("the header row names the " + std::string(mappingOf(*fieldOf[c]).name) +
                                    " twice, in columns " + std::to_string(it->second + 1) + " and " +
                                    std::to_string(c + 1));
                break;
            }
        }
        if (headerError.empty() && columnOf.empty()) {
            std::string start(header.cells.empty() ? "" : toUtf8(header.cells.front().substr(0, 40), ""));
            headerError = ("this is neither a vCard file nor a CSV file whose header row names card fields "
                                "such as Last Name, First Name or Company (its first value is \"" + start + "\")");
        }
        columns = header.cells.size();
        haveHeader = true;
    }

    void refuse(int at, std::string why) {
        ReadCard refused;
        refused.line = at;
        refused.refusal = std::move(why);
        ++cards;
        onCard(std::move(refused));
    }

    void readRow(const Row& row) {
        if (!haveHeader) {
            readHeader(row);
            return;
        }
        if (!headerError.empty()) throw ExchangeError(headerError);
        if (allEmpty(row.cells)) return;
        if (row.cells.size() != columns) {
            refuse(row.line, "the row on line " + std::to_string(row.line) + " has " +
                                 std::to_string(row.cells.size()) + " values, the header " + std::to_string(columns));
            return;
        }
        FoundCard found;
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            if (!fieldOf[c]) continue;
            // The character set is told value by value: one Latin-1 value among UTF-8 ones
            // spoils nothing but itself.
            const std::string value = unguardedCell(toUtf8(row.cells[c], ""));
            if (*fieldOf[c] != kLogField) {
                found.fields[*fieldOf[c]] = value;
                continue;
            }
            const std::vector<std::string> lines = logLines(value);
            if (lines.size() % 2 != 0) {
                refuse(row.line, "the log of the row on line " + std::to_string(row.line) +
                                     " has an odd number of lines; each log entry is two lines");
                return;
            }
            for (std::size_t i = 0; i + 1 < lines.size(); i += 2) found.log.push_back({lines[i], lines[i + 1]});
        }
        ++cards;
        onCard(finishCard(row.line, found, startDate));
    }
};

CsvReader::CsvReader(std::string_view startDate, CardStream::CardCallback onCard, CardStream::NoteCallback onNote)
    : state_(std::make_unique<State>()) {
    state_->startDate = std::string(startDate);
    state_->onCard = std::move(onCard);
    state_->onNote = std::move(onNote);
    // Strict: a stray quote shifts every later value of the file, so no row after it can be
    // trusted, and a file cut inside a quoted value is told, not taken as a long last value.
    if (csv_init(&state_->parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw ExchangeError("out of memory");
}

CsvReader::~CsvReader() { csv_free(&state_->parser); }

void CsvReader::feed(std::string_view bytes) {
    State& s = *state_;
    // A byte at a time, so that every row knows the line it begins on.
    for (const char c : bytes) {
        if (s.pendingCr) {
            s.pendingCr = false;
            if (c != '\n') ++s.line;
        }
        if (s.betweenRows && c != '\r' && c != '\n') {
            s.betweenRows = false;
            s.current.line = s.line;
        }
        if (!s.betweenRows && ++s.rowBytes > kLongestCard) {
            throw ExchangeError("the row that begins on line " + std::to_string(s.current.line) + " is longer than " +
                                std::to_string(kLongestCard / (1024 * 1024)) +
                                " MiB, more than any card (a quote may be missing)");
        }
        if (csv_parse(&s.parser, &c, 1, State::onField, State::onRow, &s) != 1) {
            const int error = csv_error(&s.parser);
            if (error != CSV_EPARSE) throw ExchangeError(csv_strerror(error));
            throw ExchangeError("line " + std::to_string(s.line) +
                                ": a double quote where CSV allows none (inside a value that is not quoted, "
                                "or after the closing quote of one), so the values after it cannot be told apart");
        }
        if (!s.done.empty()) s.readDone();
        if (c == '\n') {
            ++s.line;
        } else if (c == '\r') {
            s.pendingCr = true;
        }
    }
}

void CsvReader::finish() {
    State& s = *state_;
    const int startOfLast = s.current.line;
    const bool failed = csv_fini(&s.parser, State::onField, State::onRow, &s) != 0;
    if (failed) {
        throw ExchangeError("the file ends inside a quoted value of the row that begins on line " +
                            std::to_string(startOfLast) + ": it may have been cut short");
    }
    s.readDone();
    if (!s.haveHeader) throw ExchangeError("the file is empty");
    if (!s.headerError.empty()) throw ExchangeError(s.headerError);
    if (s.cards == 0) throw ExchangeError("the file holds no card, only its header row");
}

}  // namespace qcf::exchange
