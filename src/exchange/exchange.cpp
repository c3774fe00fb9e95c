#include "exchange/exchange.h"

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>

#include "exchange/contact.h"
#include "exchange/signals_held.h"
#include "exchange/sync.h"
#include "exchange/text.h"

#include "store/files.h"
#include "store/record_index.h"
#include "store/store_error.h"
#include "store/values.h"

namespace qcf::exchange {

namespace {

std::string plural(int n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string changesText(const TextChanges& c) {
    std::string out;
    auto add = [&](int n, std::string_view one, std::string_view many) {
        if (n == 0) return;
        out += (out.empty() ? "" : ", ") + plural(n, one, many);
    };
    add(c.notInCodePage, "character not in code page 437 became '?'", "characters not in code page 437 became '?'");
    add(c.doubleQuotes, "double quote became an apostrophe", "double quotes became apostrophes");
    add(c.lineBreaks, "line break became a blank", "line breaks became blanks");
    add(c.closeLetters, "letter took its close form in code page 437", "letters took their close forms in code page 437");
    add(c.entryRules, "value took the form key 2 gives it (capital, state, zip, flag)",
        "values took the form key 2 gives them (capital, state, zip, flag)");
    add(c.extrasLeftOut, "property longer than a value may be was left out",
        "properties longer than a value may be were left out");
    return out;
}

bool isFull(const std::filesystem::path& dir) { return loadIndex(dir).count() >= kIndexCapacity; }

std::string fullText() {
    return "the card file is full (it holds " + std::to_string(kIndexCapacity) + " cards, the most it can keep)";
}

// The names of the card file's own files: QCF.DAT, QCF<n>.DAT, QCFRL<n>.DAT, LPT1.PRN.
bool isOwnName(std::string_view name) {
    const std::string upper = upperAscii(name);
    // The sync's status: written over, the next sync would start as if first.
    if (upper == kIndexFileName || upper == "LPT1.PRN" || upper == kSyncStatusFileName) return true;
    std::string_view rest(upper);
    if (!rest.starts_with("QCF") || !rest.ends_with(".DAT")) return false;
    rest = rest.substr(3, rest.size() - 7);
    if (rest.starts_with("RL")) {
        rest.remove_prefix(2);
    } else if (rest.starts_with("X")) {
        rest.remove_prefix(1);  // a companion file
    }
    return !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
}

// A log read line by line after the whole of it would not read: the entries that can be read.
std::vector<LogEntry> readableEntries(std::string_view bytes, int& unreadable, std::string& firstError) {
    while (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);
    std::vector<LogEntry> entries;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        try {
            if (line.empty()) throw StoreError(StoreErrorKind::Damaged, "an empty line");
            for (LogEntry& entry : parseLog(line)) entries.push_back(std::move(entry));
        } catch (const StoreError& e) {
            if (e.kind() != StoreErrorKind::Damaged) throw;
            if (unreadable++ == 0) firstError = e.what();
        }
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return entries;
}

int numberValue(const std::string& number) {
    int n = 0;
    std::from_chars(number.data(), number.data() + number.size(), n);
    return n;
}

}  // namespace

std::string revisionOf(const std::filesystem::path& dir, const std::string& number) {
    std::time_t latest = 0;
    for (const std::string& name : {cardFileName(number), logFileName(number), companionFileName(number)}) {
        struct stat st {};
        if (::stat((dir / name).c_str(), &st) == 0) latest = std::max(latest, st.st_mtime);
    }
    if (latest == 0) return "";
    std::tm utc{};
    gmtime_r(&latest, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::vector<std::string> withUid(const std::filesystem::path& dir, const std::string& number) {
    const SignalsHeld held;
    ExclusiveFileLock lock(dir / companionFileName(number), IfMissing::Create);
    std::vector<std::string> lines = parseCompanion(lock.read());
    if (uidLine(lines) == nullptr) {
        lines.insert(lines.begin(), "UID:" + newUid());
        lock.replace(formatCompanion(lines));
    }
    return lines;
}

std::vector<std::string> parseCompanion(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
            lines.back() += line.substr(1);
        } else if (!line.empty()) {
            lines.emplace_back(line);
        }
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

std::string formatCompanion(const std::vector<std::string>& lines) {
    // Folded as vCard folds, at 75 octets, never inside a character.
    std::string out;
    for (std::string_view line : lines) appendFolded(out, line);
    return out;
}

std::string readCompanionBytes(const std::filesystem::path& dir, std::string_view recordNumber) {
    try {
        return readFileLocked(dir / companionFileName(recordNumber));
    } catch (const StoreError& e) {
        if (e.kind() == StoreErrorKind::NotFound) return {};
        throw StoreError(e.kind(), companionFileName(recordNumber) + ": " + e.what());
    }
}

std::vector<std::string> readCompanion(const std::filesystem::path& dir, std::string_view recordNumber) {
    return parseCompanion(readCompanionBytes(dir, recordNumber));
}

std::string newUid() {
    std::array<unsigned char, 16> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw StoreError(StoreErrorKind::Io, "no random numbers for a UID");
        }
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "urn:uuid:";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

std::vector<CardData> readAllCards(const std::filesystem::path& dir, std::vector<std::string>* problems,
                                   bool giveUids) {
    // The index is read and held shared while the cards it lists are read: writers, who take
    // the index lock first, wait until the last card is read.
    const SharedFileLock indexLock(dir / kIndexFileName);
    const RecordIndex index = parseIndex(indexLock.read());
    std::vector<CardData> cards;
    for (const IndexRow& row : index.rows) {
        CardData card;
        try {
            card.record = readCardFile(dir, row.number);
        } catch (const StoreError& e) {
            throw StoreError(e.kind(), "card " + row.number + ": " + e.what());
        }
        const std::string logName = logFileName(row.number);
        std::string bytes;
        try {
            bytes = readFileLocked(dir / logName);
        } catch (const StoreError& e) {
            if (e.kind() != StoreErrorKind::NotFound) throw StoreError(e.kind(), logName + ": " + e.what());
        }
        try {
            card.log = parseLog(bytes);
        } catch (const StoreError& e) {
            if (e.kind() != StoreErrorKind::Damaged) throw;
            int unreadable = 0;
            std::string firstError;
            card.log = readableEntries(bytes, unreadable, firstError);
            if (problems != nullptr) {
                problems->push_back(logName + ": " + plural(unreadable, "line", "lines") + " could not be read (" +
                                    firstError + "); card " + row.number + " was exported without " +
                                    (unreadable == 1 ? "it" : "them"));
            }
        }
        try {
            card.extras = readCompanion(dir, row.number);
            if (giveUids && uidLine(card.extras) == nullptr) card.extras = withUid(dir, row.number);
        } catch (const StoreError& e) {
            if (problems == nullptr) throw;
            problems->push_back(std::string(e.what()) + "; card " + row.number + " was exported without a UID");
        }
        card.revision = revisionOf(dir, row.number);
        cards.push_back(std::move(card));
    }
    return cards;
}

std::string exportCards(const std::filesystem::path& dir, Format format) {
    const std::vector<CardData> cards = readAllCards(dir, nullptr, true);
    return format == Format::VCard ? writeVCards(cards) : writeCsv(cards);
}

bool isCardFileOwnFile(const std::filesystem::path& dir, const std::filesystem::path& target) {
    std::error_code ec;
    // The file the target names now, by identity, against each of the card file's files: a link
    // or another path to one of them is that file.
    struct stat named {};
    if (::stat(target.c_str(), &named) == 0) {
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            struct stat own {};
            if (isOwnName(entry.path().filename().string()) && ::stat(entry.path().c_str(), &own) == 0 &&
                own.st_dev == named.st_dev && own.st_ino == named.st_ino) {
                return true;
            }
        }
    }
    // A name not there yet, which a card or a log may take later.
    const std::filesystem::path home = std::filesystem::canonical(dir, ec);
    if (ec) return false;
    std::filesystem::path where = std::filesystem::weakly_canonical(std::filesystem::absolute(target), ec);
    if (ec) return false;
    return isOwnName(where.filename().string()) && where.parent_path() == home;
}

namespace {

// A field of the card and the same field of a file hold the same: equal, or the file has none
// where the card holds the placeholder the forms put in an empty field.
bool sameField(std::size_t field, const std::string& card, const std::string& file) {
    if (card == file) return true;
    if (!file.empty()) return false;
    for (const Placeholder& ph : kPlaceholders) {
        if (ph.field == field && card == ph.text) return true;
    }
    return false;
}

}  // namespace

std::array<bool, ContactRecord::kFieldCount> fieldsCarried(const ReadCard& read) {
    std::array<bool, ContactRecord::kFieldCount> carried{};
    for (const FieldMapping& m : kFieldMappings) {
        if (m.field == kLogField || m.todayWhenMissing) continue;  // the original record date stays
        // What the file gives always counts; a field it has no value for counts as emptied,
        // unless it is one of ours (a phone may drop them) or a CSV header has no column for it.
        const bool said = !m.property.starts_with("X-QCF-") && !read.noColumn[m.field];
        carried[m.field] = read.carried[m.field] || said;
    }
    return carried;
}

ContactRecord carriedOnto(const ContactRecord& card, const ReadCard& read) {
    ContactRecord merged = card;
    const auto carried = fieldsCarried(read);
    const auto to = merged.fields();
    const auto from = read.card->record.fields();
    for (std::size_t f = 0; f < ContactRecord::kFieldCount; ++f) {
        if (carried[f] && !sameField(f, *to[f], *from[f])) *to[f] = *from[f];
    }
    return merged;
}

CardAdder::CardAdder(std::filesystem::path dir, bool alwaysAdd)
    : dir_(std::move(dir)), index_(loadIndex(dir_)), alwaysAdd_(alwaysAdd) {}

// Through key 3's locked edit: the row's changed cells, the card file and the companion file,
// only when all three are still what was read. The fields are set by the rule the sync uses
// (carriedOnto); the companion file takes the file's lines; log entries beyond the card's own
// log, when the card's log begins the file's, are appended.
AddOutcome CardAdder::update(int row, const ReadCard& read) {
    AddOutcome outcome;
    const SignalsHeld held;
    try {
        const RecordIndex now = loadIndex(dir_);
        const IndexRow* indexRow = now.row(row);
        if (indexRow == nullptr) throw StoreError(StoreErrorKind::Damaged, "its row is gone from the index");
        const std::string number = indexRow->number;
        outcome.number = numberValue(number);
        const OpenedCard opened = openCard(dir_, *indexRow);
        const ContactRecord merged = carriedOnto(opened.record, read);
        std::vector<LogEntry> tail;
        const std::string logName = logFileName(number);
        try {
            std::string bytes;
            try {
                bytes = readFileLocked(dir_ / logName);
            } catch (const StoreError& e) {
                if (e.kind() != StoreErrorKind::NotFound) throw;
            }
            const std::vector<LogEntry> log = parseLog(bytes);
            const std::vector<LogEntry>& incoming = read.card->log;
            if (incoming.size() > log.size() && std::equal(log.begin(), log.end(), incoming.begin())) {
                tail.assign(incoming.begin() + static_cast<std::ptrdiff_t>(log.size()), incoming.end());
            }
        } catch (const StoreError& e) {
            if (e.kind() != StoreErrorKind::Damaged) throw;  // a damaged log is left as it is
        }
        const std::string companionBytes = readCompanionBytes(dir_, number);
        const bool extrasChanged = parseCompanion(companionBytes) != read.card->extras;
        if (afterReading_) afterReading_();
        if (merged == opened.record && !extrasChanged && tail.empty()) {
            outcome.unchanged = true;
            return outcome;
        }
        if (!(merged == opened.record) || extrasChanged) {
            IndexCellChanges cells;
            if (merged.lastName != opened.record.lastName) cells.lastName = merged.lastName;
            if (merged.firstName != opened.record.firstName) cells.firstName = merged.firstName;
            if (merged.company != opened.record.company) cells.company = merged.company;
            const CompanionEdit companion{companionBytes,
                                          extrasChanged ? formatCompanion(read.card->extras) : companionBytes};
            saveEditedCard(dir_, row, opened.version, cells, merged, companion);
        }
        if (!tail.empty()) {
            std::string bytes;
            for (const LogEntry& entry : tail) bytes += formatRecordLine({entry.firstLine, entry.secondLine});
            appendFileLocked(dir_ / logName, bytes);
        }
        outcome.updated = true;
    } catch (const StoreError& e) {
        outcome.kind = RefusalKind::Failed;
        if (e.kind() == StoreErrorKind::Changed) {
            // Only this card: the next may well go in.
            outcome.problem = "card " + std::to_string(outcome.number) +
                              " was changed by another copy of the program meanwhile; not updated";
        } else {
            outcome.problem = e.what();
            stoppedBy_ = e.what();
        }
        outcome.number = 0;
    }
    return outcome;
}

AddOutcome CardAdder::add(const ReadCard& read) {
    AddOutcome outcome;
    if (!read.card) {
        outcome.kind = read.refusalKind;
        outcome.problem = read.refusal;
        return outcome;
    }
    if (!stoppedBy_.empty()) {
        outcome.kind = RefusalKind::Failed;
        outcome.problem = "not tried after the error above";
        return outcome;
    }
    std::string uid = uidOf(read.card->extras);
    std::vector<std::string> extras = read.card->extras;
    if (!uid.empty()) {
        if (!uidRows_) {
            // The UIDs of the card file, read once: a file's cards are compared against them
            // and against the cards added before them.
            uidRows_.emplace();
            for (int r = 1; r <= index_.count(); ++r) {
                try {
                    const std::string known = uidOf(readCompanion(dir_, index_.row(r)->number));
                    if (!known.empty()) uidRows_->emplace(known, r);
                } catch (const StoreError&) {
                    // A companion file that cannot be read names no UID.
                }
            }
        }
        if (const auto it = uidRows_->find(uid); it != uidRows_->end()) {
            if (!alwaysAdd_) return update(it->second, read);
            // Added again as a card of its own, it must not share the other's UID: export gives
            // it one of its own.
            extras.erase(std::find(extras.begin(), extras.end(), *uidLine(extras)));
            uid.clear();
        }
    }
    if (full_ || index_.count() >= kIndexCapacity) {
        outcome.kind = RefusalKind::Full;
        outcome.problem = fullText();
        return outcome;
    }
    // A signal waits until the card and its log are both written: a card never goes in without
    // the log it came with.
    const SignalsHeld held;
    try {
        // Key 2's own way: the companion file, the card file and the row in one hold of the
        // index lock, which also refuses the card when another copy filled the card file
        // meanwhile.
        const int row = appendIndexRow(dir_, index_, read.card->record, formatCompanion(extras));
        // A card's number is its row's unless an index written elsewhere had that number taken.
        outcome.number = numberValue(index_.row(row)->number);
        if (!uid.empty() && uidRows_) uidRows_->emplace(uid, row);
    } catch (const StoreError& e) {
        outcome.kind = isFull(dir_) ? RefusalKind::Full : RefusalKind::Failed;
        outcome.problem = outcome.kind == RefusalKind::Full ? fullText() : e.what();
        if (outcome.kind == RefusalKind::Failed) stoppedBy_ = e.what();
        full_ = outcome.kind == RefusalKind::Full;
        return outcome;
    }
    if (!read.card->log.empty()) {
        // The whole log in one append: a reader sees all of it or none, never half.
        std::string bytes;
        for (const LogEntry& entry : read.card->log) bytes += formatRecordLine({entry.firstLine, entry.secondLine});
        try {
            appendFileLocked(dir_ / logFileName(std::to_string(outcome.number)), bytes);
        } catch (const StoreError& e) {
            outcome.problem = std::string("its log could not be written: ") + e.what();
            stoppedBy_ = e.what();
        }
    }
    return outcome;
}

ImportResult addCards(const std::filesystem::path& dir, const ReadFile& file) {
    ImportResult result;
    CardAdder adder(dir);
    for (const ReadCard& read : file.cards) {
        AddOutcome outcome = adder.add(read);
        if (outcome.updated) {
            ++result.updated;
        } else if (outcome.unchanged) {
            ++result.unchanged;
        } else if (outcome.number > 0) {
            ++result.added;
        } else {
            ++result.refused;
        }
        if (!outcome.problem.empty() && (outcome.number > 0 || outcome.kind == RefusalKind::Failed)) {
            result.failed = true;
        }
        result.outcomes.push_back(std::move(outcome));
    }
    return result;
}

void ImportReport::passedOver(const std::string& note) {
    // CSV columns kept with the cards' extras are no line passed over.
    if (note.starts_with(kKeptColumnsNote)) {
        lines_.push_back(note);
        return;
    }
    if (++notes_ <= kShownPerKind) lines_.push_back("Passed over: " + note);
}

void ImportReport::outcome(const ReadCard& read, const AddOutcome& outcome) {
    std::string line = "Line " + std::to_string(read.line) + ": ";
    if (read.card) line += read.label() + ": ";
    if (outcome.unchanged) {
        ++unchanged_;
        lines_.push_back(line + "unchanged (card " + std::to_string(outcome.number) + ")");
        return;
    }
    if (outcome.updated) {
        ++updated_;
        line += "updated card " + std::to_string(outcome.number);
        total_ += read.changes;
        if (read.changes.any()) line += "; " + changesText(read.changes);
        lines_.push_back(std::move(line));
        return;
    }
    if (outcome.number > 0) {
        ++added_;
        line += "added as card " + std::to_string(outcome.number);
        total_ += read.changes;
        if (read.changes.any()) line += "; " + changesText(read.changes);
        if (!outcome.problem.empty()) line += "; " + outcome.problem;
        lines_.push_back(std::move(line));
    } else {
        ++refused_;
        if (++refusedOf_[static_cast<std::size_t>(outcome.kind)] <= kShownPerKind) {
            lines_.push_back(line + "refused: " + outcome.problem);
        }
    }
    if (!outcome.problem.empty() && (outcome.number > 0 || outcome.kind == RefusalKind::Failed)) failed_ = true;
}

void ImportReport::stopped(const std::string& why) {
    lines_.push_back("Stopped: " + why);
    failed_ = true;
}

std::string ImportReport::text() const {
    std::string out;
    if (!kind_.empty()) out += "Read as " + kind_ + ".\n";
    for (const std::string& line : lines_) out += line + "\n";
    static constexpr std::array<std::string_view, kRefusalKinds> kMore = {
        "malformed", "without a name or a company", "with a value too long for the card file",
        "because the card file is full", "because of the error shown"};
    if (notes_ > kShownPerKind) {
        out += "Passed over " + plural(notes_ - kShownPerKind, "more line", "more lines") + " like those above.\n";
    }
    for (std::size_t kind = 0; kind < kRefusalKinds; ++kind) {
        if (refusedOf_[kind] > kShownPerKind) {
            out += "Refused " + std::to_string(refusedOf_[kind] - kShownPerKind) + " more " +
                   (refusedOf_[kind] - kShownPerKind == 1 ? "card " : "cards ") + std::string(kMore[kind]) + ".\n";
        }
    }
    if (interrupted_) out += "Interrupted: the rest of the file was not read, and no card of it was added.\n";
    out += "Added " + plural(added_, "card", "cards");
    if (updated_ > 0) out += ", updated " + std::to_string(updated_);
    if (unchanged_ > 0) out += ", " + std::to_string(unchanged_) + " unchanged";
    out += ", refused " + std::to_string(refused_);
    std::string why;
    auto reason = [&](RefusalKind kind, std::string_view text) {
        const int n = refusedOf_[static_cast<std::size_t>(kind)];
        if (n > 0) why += (why.empty() ? "" : ", ") + std::to_string(n) + " " + std::string(text);
    };
    reason(RefusalKind::Full, "because the card file is full");
    reason(RefusalKind::Malformed, "malformed");
    reason(RefusalKind::NoName, "without a name or a company");
    reason(RefusalKind::TooLong, "with a value too long for the card file");
    reason(RefusalKind::Failed, "because of the error shown");
    out += why.empty() ? "." : " (" + why + ").";
    out += "\n";
    if (total_.any()) out += "Changed to fit the card file: " + changesText(total_) + ".\n";
    return out;
}

std::string importReport(const ReadFile& file, const ImportResult& result) {
    ImportReport report;
    for (const std::string& note : file.notes) report.passedOver(note);
    for (std::size_t i = 0; i < file.cards.size() && i < result.outcomes.size(); ++i) {
        report.outcome(file.cards[i], result.outcomes[i]);
    }
    return report.text();
}

ImportReport importCards(const std::filesystem::path& dir, ImportSource& source, const ImportOptions& options) {
    ImportReport report;
    auto stopRequested = [&] { return options.stopRequested && options.stopRequested(); };
    std::vector<char> buffer(64 * 1024);
    {
        // The first reading only checks: nothing is kept and nothing written.
        CardStream check(options.format, options.startDate, [](ReadCard&&) {}, [](std::string&&) {});
        while (const std::size_t n = source.read(buffer.data(), buffer.size())) {
            if (stopRequested()) {
                report.interrupted();
                return report;
            }
            check.feed(std::string_view(buffer.data(), n));
        }
        check.finish();
        report.kind(check.kind());
    }
    source.rewind();
    CardAdder adder(dir, options.alwaysAdd);
    bool stopping = false;
    CardStream stream(
        options.format, options.startDate,
        [&](ReadCard&& card) {
            if (stopping) return;
            if (stopRequested()) {
                stopping = true;
                report.interrupted();
                return;
            }
            report.outcome(card, adder.add(card));
        },
        [&](std::string&& note) {
            if (!stopping) report.passedOver(note);
        });
    try {
        while (!stopping) {
            const std::size_t n = source.read(buffer.data(), buffer.size());
            if (n == 0) break;
            stream.feed(std::string_view(buffer.data(), n));
        }
        if (!stopping) stream.finish();
    } catch (const ExchangeError& e) {
        // Only a file changed between the two readings gets here.
        report.stopped(std::string("the file changed while it was read: ") + e.what());
    }
    return report;
}

}  // namespace qcf::exchange
