// CSV after RFC 4180, read with libcsv (quoted values, embedded line breaks, doubled quotes);
// the header row names the columns, in any order.
#include <csv.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "exchange/cards.h"
#include "exchange/contact.h"
#include "exchange/csv_dialects.h"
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
    // Columns a CSV file in our layout gave that no field holds go back as columns under their
    // names, after ours; their lines are then left out of the companion lines' column.
    std::vector<std::string> header;
    for (const FieldMapping& m : kFieldMappings) header.emplace_back(m.column);
    header.emplace_back(kPlaceholdersColumn);
    header.emplace_back(kExtrasColumn);
    std::vector<const std::vector<std::string>*> allExtras;
    for (const CardData& card : cards) allExtras.push_back(&card.extras);
    const KeptCells kept = keptCells(CsvDialect::Own, header, allExtras);
    std::string out;
    for (std::size_t i = 0; i < header.size(); ++i) out += (i > 0 ? "," : "") + csvQuoted(header[i]);
    for (const std::string& name : kept.names) out += "," + csvQuoted(guardedCell(name));
    out += "\r\n";
    for (std::size_t c = 0; c < cards.size(); ++c) {
        const CardData& card = cards[c];
        // A field that holds only a placeholder goes out empty and is named in its column.
        ContactRecord shownRecord = card.record;
        const auto shownFields = shownRecord.fields();
        for (const Placeholder& ph : kPlaceholders) {
            if (*shownFields[ph.field] == ph.text) shownFields[ph.field]->clear();
        }
        for (std::size_t i = 0; i < kFieldMappings.size(); ++i) {
            const std::size_t field = kFieldMappings[i].field;
            const std::string value = field == kLogField ? logText(card.log) : utf8Text(*shownFields[field]);
            out += (i > 0 ? "," : "") + csvQuoted(guardedCell(value));
        }
        std::string extras;
        for (std::size_t i = 0; i < card.extras.size(); ++i) {
            if (!kept.taken[c][i]) extras += (extras.empty() ? "" : "\n") + card.extras[i];
        }
        out += "," + csvQuoted(placeholderList(card.record)) + "," + csvQuoted(guardedCell(extras));
        for (const std::string& cell : kept.cells[c]) out += "," + csvQuoted(guardedCell(cell));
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
    CsvLayout layout;
    std::vector<std::string> headerNames;  // UTF-8
    std::set<std::string> keptNames;       // of the kept columns that held a value
    int cards = 0;
    // The separator, told by the header row: Excel saves CSV with semicolons where the decimal
    // mark is a comma.
    bool separatorKnown = false;
    char separator = ',';
    std::string head;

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
        std::vector<std::string> names;
        // A name is guarded as a value is: a kept column named "=x" goes out as '=x.
        for (const std::string& cell : header.cells) names.push_back(unguardedCell(toUtf8(cell, "")));
        layout = csvLayout(names);
        std::map<std::size_t, std::size_t> columnOf;
        bool any = false;
        for (std::size_t c = 0; c < names.size(); ++c) {
            if (!layout.columns[c]) {
                // The only such column is Google's formatted address (see csvLayout).
                onNote("column " + std::to_string(c + 1) + " (\"" + names[c] + "\"), which repeats the address's parts");
                continue;
            }
            if (layout.columns[c]->role == CsvColumn::Role::Kept) continue;
            any = true;
            if (layout.dialect != CsvDialect::Own) continue;
            const std::optional<std::size_t> field = fieldOfColumn(names[c]);
            if (!field) continue;
            if (const auto [it, fresh] = columnOf.emplace(*field, c); !fresh) {
                headerError = ("the header row names the " + std::string(mappingOf(*field).name) +
                                    " twice, in columns " + std::to_string(it->second + 1) + " and " +
                                    std::to_string(c + 1));
                break;
            }
        }
        if (headerError.empty() && (!any || (layout.dialect == CsvDialect::Own && columnOf.empty()))) {
            std::string start(header.cells.empty() ? "" : toUtf8(header.cells.front().substr(0, 40), ""));
            headerError = ("this is neither a vCard file nor a CSV file whose header row names card fields "
                                "such as Last Name, First Name or Company (its first value is \"" + start + "\")");
        }
        headerNames = std::move(names);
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
        std::vector<std::string> values;
        values.reserve(row.cells.size());
        // The character set is told value by value: one Latin-1 value among UTF-8 ones spoils
        // nothing but itself.
        for (const std::string& cell : row.cells) values.push_back(unguardedCell(toUtf8(cell, "")));
        std::string error;
        const std::vector<Property> props = csvContact(layout, values, row.line, error);
        if (!error.empty()) {
            refuse(row.line, error);
            return;
        }
        for (const Property& p : props) {
            if (p.name == kColumnProperty) keptNames.insert(p.param(kColumnNameParam));
        }
        ++cards;
        onCard(mapContact(row.line, props, startDate));
    }

    // One note at the end for the kept columns that held a value: Outlook writes some thirty
    // columns no card field holds, most of them empty.
    void noteKeptColumns() {
        std::string list;
        int count = 0;
        for (std::size_t c = 0; c < layout.columns.size() && c < headerNames.size(); ++c) {
            const std::optional<CsvColumn>& column = layout.columns[c];
            if (!column || column->role != CsvColumn::Role::Kept || !keptNames.contains(column->slot)) continue;
            list += (list.empty() ? "" : ", ") + std::to_string(c + 1) + " (\"" + headerNames[c] + "\")";
            ++count;
        }
        if (count == 0) return;
        onNote(std::string(kKeptColumnsNote) +
               (count == 1 ? " (no card field holds it): column " : " (no card field holds them): columns ") + list);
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
    if (!s.separatorKnown) {
        s.head.append(bytes);
        if (s.head.find('\n') == std::string::npos && s.head.size() <= kLongestLine) return;
        decideSeparator();
        return;
    }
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

// Semicolons rather than commas between the header's values outside quotes: Excel's CSV where
// the decimal mark is a comma; or tabs.
void CsvReader::decideSeparator() {
    State& s = *state_;
    s.separatorKnown = true;
    std::size_t commas = 0;
    std::size_t semicolons = 0;
    std::size_t tabs = 0;
    bool quoted = false;
    for (char c : s.head.substr(0, s.head.find('\n'))) {
        if (c == '"') quoted = !quoted;
        if (!quoted && c == ',') ++commas;
        if (!quoted && c == ';') ++semicolons;
        if (!quoted && c == '\t') ++tabs;
    }
    if (semicolons > commas && semicolons >= tabs) {
        csv_set_delim(&s.parser, ';');
        s.separator = ';';
    } else if (tabs > commas && tabs > semicolons) {
        // Excel's "Unicode Text": UTF-16 with tabs between the values.
        csv_set_delim(&s.parser, '\t');
        s.separator = '\t';
    }
    std::string held = std::move(s.head);
    s.head.clear();
    feed(held);
}

char CsvReader::separator() const { return state_->separator; }

CsvDialect CsvReader::dialect() const { return state_->layout.dialect; }

bool CsvReader::ownColumns() const { return state_->layout.ownColumns; }

const CsvLayout& CsvReader::layout() const { return state_->layout; }

void CsvReader::finish() {
    State& s = *state_;
    if (!s.separatorKnown) decideSeparator();
    const int startOfLast = s.current.line;
    const bool failed = csv_fini(&s.parser, State::onField, State::onRow, &s) != 0;
    if (failed) {
        throw ExchangeError("the file ends inside a quoted value of the row that begins on line " +
                            std::to_string(startOfLast) + ": it may have been cut short");
    }
    s.readDone();
    if (!s.haveHeader) throw ExchangeError("the file is empty");
    if (!s.headerError.empty()) throw ExchangeError(s.headerError);
    s.noteKeptColumns();
    if (s.cards == 0) throw ExchangeError("the file holds no card, only its header row");
}

}  // namespace qcf::exchange
