#include "exchange/exchange.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <array>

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
    return out;
}

bool isFull(const std::filesystem::path& dir) { return loadIndex(dir).count() >= kIndexCapacity; }

std::string fullText() {
    return "the card file is full (it holds " + std::to_string(kIndexCapacity) + " cards, the most it can keep)";
}

// SIGINT, SIGTERM and SIGHUP held back while it lives: what they interrupt is finished first.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// The names of the card file's own files: QCF.DAT, QCF<n>.DAT, QCFRL<n>.DAT, LPT1.PRN.
bool isOwnName(std::string_view name) {
    const std::string upper = upperAscii(name);
    if (upper == kIndexFileName || upper == "LPT1.PRN") return true;
    std::string_view rest(upper);
    if (!rest.starts_with("QCF") || !rest.ends_with(".DAT")) return false;
    rest = rest.substr(3, rest.size() - 7);
    if (rest.starts_with("RL")) rest.remove_prefix(2);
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

}  // namespace

std::vector<CardData> readAllCards(const std::filesystem::path& dir, std::vector<std::string>* problems) {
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
        cards.push_back(std::move(card));
    }
    return cards;
}

std::string exportCards(const std::filesystem::path& dir, Format format) {
    const std::vector<CardData> cards = readAllCards(dir);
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

CardAdder::CardAdder(std::filesystem::path dir) : dir_(std::move(dir)), index_(loadIndex(dir_)) {}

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
    if (full_ || index_.count() >= kIndexCapacity) {
        outcome.kind = RefusalKind::Full;
        outcome.problem = fullText();
        return outcome;
    }
    // A signal waits until the card and its log are both written: a card never goes in without
    // the log it came with.
    const SignalsHeld held;
    try {
        // Key 2's own way: the row and the card file under the index lock, which also
        // refuses the card when another copy filled the card file meanwhile.
        outcome.number = appendIndexRow(dir_, index_, read.card->record);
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
        if (outcome.number > 0) {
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
    if (++notes_ <= kShownPerKind) lines_.push_back("Passed over: " + note);
}

void ImportReport::outcome(const ReadCard& read, const AddOutcome& outcome) {
    std::string line = "Line " + std::to_string(read.line) + ": ";
    if (read.card) line += read.label() + ": ";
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
    out += "Added " + plural(added_, "card", "cards") + ", refused " + std::to_string(refused_);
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
    }
    source.rewind();
    CardAdder adder(dir);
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
