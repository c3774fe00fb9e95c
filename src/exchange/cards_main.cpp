// qcf-cards: the cards of a card file out to vCard or CSV, and in from them.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/csv_dialects.h"
#include "exchange/exchange.h"
#include "exchange/sync.h"
#include "store/files.h"
#include "store/record_index.h"
#include "store/store_error.h"

namespace {

using qcf::exchange::Format;

// The qcf-cards command line: main parses the arguments, checks which options belong to which
// command, and hands off to runExport, runImport or runSync, each of which turns its errors into a
// message on standard error and an exit status (2 for bad usage, 1 for a failure, 130 for an
// interrupted import). Export reads every card, encodes it as vCard or CSV, and writes it to a
// descriptor, to a special file as a stream, or over a regular file with stop signals held back.
// Import wraps its input in FileSource, which can rewind for a second reading by keeping a copy of
// input that cannot seek. The one state shared across calls is stopSignal, which the signal
// handler sets and which the import's reads and stop check watch.
constexpr const char* kUsage =
    "Usage: qcf-cards [--data DIR] export [--format vcard|csv] [--columns outlook|google] [FILE]\n"
    "       qcf-cards [--data DIR] import [--format vcard|csv] [--add] FILE\n"
    "       qcf-cards [--data DIR] sync VDIR [--prefer cards|vdir] [--dry-run]\n"
    "       qcf-cards --help | --version\n"
    "\n"
    "export   writes every card, with its log, as vCard 3.0 or as CSV with a header row (UTF-8),\n"
    "         to FILE or to standard output (also FILE -).\n"
    "import   adds the cards of a vCard (2.1, 3.0, 4.0) or CSV file as new cards, numbered after\n"
    "         the existing ones, and reports what was added, changed to fit, or refused.\n"
    "         The format is told by the content unless --format says it. FILE - is standard input.\n"
    "         A card whose UID the card file has updates that card; --add adds every card.\n"
    "sync     two-way sync with VDIR, a folder of .vcf files (one contact each) that vdirsyncer\n"
    "         carries to a CardDAV server; matched by UID, with a status in QCFSYNC.STA. A contact\n"
    "         changed on both sides is a conflict: named, left as it is, exit status 1.\n"
    "--prefer    cards or vdir: the side whose change settles a conflict.\n"
    "--dry-run   the sync's report, with nothing written.\n"
    "--format    vcard or csv; for export, told by FILE's extension (.vcf, .csv) when not given.\n"
    "--columns   outlook or google: CSV with the header names that program's importer knows.\n"
    "--data DIR  the directory of the card file (QCF.DAT); the current directory by default.\n"
    "\n"
    "Exit status: 0 all went well, 1 a card was refused or a file could not be used, 2 bad usage.\n";

constexpr const char* kVersion = "qcf-cards " QCF_CARDS_VERSION "\n";

// Prints the message and then the whole usage text, and returns 2, the status kUsage gives for bad
// usage.
int usageError(const std::string& what) {
    std::cerr << "qcf-cards: " << what << "\n" << kUsage;
    return 2;
}

// Prints only the message. The status is 1 unless the caller passes another, as runImport does
// with 130 for an interruption.
int failure(const std::string& what, int status = 1) {
    std::cerr << "qcf-cards: " << what << "\n";
    return status;
}

// Called after a store error once the index file is found absent, so the message names the missing
// index rather than the store's own error.
int noCardFile(const std::filesystem::path& dir, const std::string& consequence) {
    return failure(dir.string() + " holds no card file (" + qcf::kIndexFileName + " is missing); " + consequence);
}

// "vcf" is taken as another name for vCard. Anything else gives no format, which main reports as a
// usage error.
std::optional<Format> formatNamed(const std::string& name) {
    if (name == "vcard" || name == "vcf") return Format::VCard;
    if (name == "csv") return Format::Csv;
    return std::nullopt;
}

// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1: January comes in as tm_mon 0
// and goes out as month 1.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return qcf::compactDateOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Set by SIGINT, SIGTERM and SIGHUP during an import, which stops between two cards.
volatile std::sig_atomic_t stopSignal = 0;

// Only stores the signal number in a sig_atomic_t, which is what a handler may do. Any nonzero
// value means a stop was asked for.
extern "C" void onStopSignal(int signal) { stopSignal = signal; }

// sa_flags is left zero, so SA_RESTART is not set: a blocking read cut short by one of these
// signals fails with EINTR, which FileSource::read looks for.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// The descriptor a /dev/stdout, /dev/fd/N or /proc/self/fd/N names: written as it is, since
// opening it again would start a regular file behind it over from its first byte.
std::optional<int> namedDescriptor(const std::string& file) {
    // "-" is export's name for standard output, so it maps to descriptor 1 as /dev/stdout does.
    if (file == "-" || file == "/dev/stdout") return 1;
    if (file == "/dev/stderr") return 2;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!file.starts_with(prefix)) continue;
        const std::string_view digits = std::string_view(file).substr(prefix.size());
        int fd = -1;
        // The whole rest must be digits: /dev/fd/3 gives 3, while /dev/fd/3x and a bare /dev/fd/
        // give no descriptor and fall through to the path handling.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return fd;
    }
    return std::nullopt;
}

// Writes the export to a stream; a reader that went away (EPIPE) ends it quietly.
int writeStream(int fd, const std::string& bytes, const std::string& name) {
    // writeAll is read here as giving 0 or an errno value. EPIPE counts as success because main
    // ignores SIGPIPE, so a closed pipe shows up as this error rather than ending the process.
    const int error = qcf::writeAll(fd, bytes);
    if (error == EPIPE || error == 0) return 0;
    return failure(name + ": " + std::strerror(error));
}

int runExport(const std::filesystem::path& dir, Format format, std::optional<qcf::exchange::CsvDialect> columns,
              const std::optional<std::string>& file) {
    // Checked before anything is read, so the export can never write over the card file it reads.
    if (file && qcf::exchange::isCardFileOwnFile(dir, *file)) {
        return failure(*file + " is one of the card file's own files; nothing was exported");
    }
    std::vector<qcf::exchange::CardData> cards;
    std::vector<std::string> problems;
    try {
        // Problems with single cards are collected rather than thrown. Each one is printed and
        // raises the status to 1, but the cards that could be read are still exported.
        cards = qcf::exchange::readAllCards(dir, &problems, true);
    } catch (const qcf::StoreError& e) {
        if (!std::filesystem::exists(dir / qcf::kIndexFileName)) return noCardFile(dir, "nothing was exported");
        return failure(dir.string() + ": " + e.what() + "; nothing was exported");
    }
    for (const std::string& problem : problems) std::cerr << "qcf-cards: " << problem << "\n";
    const int status = problems.empty() ? 0 : 1;
    // --columns is only set together with CSV, since main refuses it for vCard.
    const std::string bytes = format == Format::VCard ? qcf::exchange::writeVCards(cards)
                              : columns                ? qcf::exchange::writeCsvFor(cards, *columns)
                                                       : qcf::exchange::writeCsv(cards);
    const std::string name = file.value_or("standard output");
    // With no FILE the name is "-", which maps to descriptor 1.
    if (const std::optional<int> fd = namedDescriptor(file.value_or("-"))) {
        // std::max keeps a 1 from either the write or an earlier card problem, so the result is 0
        // only when both went well.
        return std::max(writeStream(*fd, bytes, name), status);
    }
    struct stat target {};
    // If stat fails, for example because the file does not exist yet, the code goes on to the
    // replace below, which creates the file (IfMissing::Create).
    if (::stat(file->c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        // A FIFO, a device, a socket: written as a stream. Replacing it would put a regular
        // file holding the contacts in its place.
        if (S_ISDIR(target.st_mode)) return failure(*file + " is a directory; nothing was exported");
        // There is no O_CREAT or O_TRUNC: the existing FIFO or device is written in place.
        // O_NOCTTY keeps a terminal device from becoming the controlling terminal.
        const int fd = ::open(file->c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return failure(*file + ": " + std::strerror(errno));
        const int written = writeStream(fd, bytes, *file);
        ::close(fd);
        return std::max(written, status);
    }
    try {
        // Held back meanwhile, a signal cannot leave the temporary file of the replace behind.
        sigset_t held;
        sigset_t old;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
        // The old mask is saved and put back on both the success and the exception path. The
        // rethrow lets a StoreError still reach the outer catch.
        sigprocmask(SIG_BLOCK, &held, &old);
        try {
            qcf::replaceFileLocked(*file, bytes, qcf::IfMissing::Create);
        } catch (...) {
            sigprocmask(SIG_SETMASK, &old, nullptr);
            throw;
        }
        sigprocmask(SIG_SETMASK, &old, nullptr);
    } catch (const qcf::StoreError& e) {
        return failure(*file + ": " + e.what());
    }
    // This confirmation is printed only for a regular file. On the stream paths above, standard
    // output may be the export itself, and the message would mix into the data.
    std::cout << "Exported " << cards.size() << (cards.size() == 1 ? " card" : " cards") << " to " << *file << ".\n";
    return status;
}

// The file to import, read twice. A file that cannot be read again from its start (standard
// input, a pipe, a device) is copied as it is read the first time into an unnamed temporary
// file, which goes with the process.
class FileSource : public qcf::exchange::ImportSource {
public:
    // Only a regular file can seek back to its start. If fstat fails, the source is treated as
    // unseekable and is copied.
    FileSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
        struct stat st {};
        seekable_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    }
    ~FileSource() override {
        if (spool_ != nullptr) std::fclose(spool_);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // During the second reading the bytes come from the copy, not from the descriptor, which has
    // already reached its end.
    std::size_t read(char* buffer, std::size_t size) override {
        if (replaying_) {
            const std::size_t n = std::fread(buffer, 1, size, spool_);
            if (n == 0 && std::ferror(spool_)) throw qcf::exchange::ExchangeError("its copy cannot be read again");
            return n;
        }
        ssize_t n = -1;
        // A read interrupted by an unrelated signal is retried. After a stop signal it is not
        // retried, and 0 is returned, which looks like the end of input. options.stopRequested
        // then tells the importer why.
        do {
            n = ::read(fd_, buffer, size);
        } while (n < 0 && errno == EINTR && stopSignal == 0);
        if (n < 0 && errno == EINTR) return 0;
        if (n < 0) throw qcf::exchange::ExchangeError(std::string("cannot be read: ") + std::strerror(errno));
        // Each piece is copied only when the input cannot seek, so rewind can replay exactly what
        // was read. The temporary file is created on the first nonempty piece.
        if (!seekable_ && n > 0) {
            if (spool_ == nullptr) spool_ = std::tmpfile();
            if (spool_ == nullptr || std::fwrite(buffer, 1, static_cast<std::size_t>(n), spool_) != static_cast<std::size_t>(n)) {
                throw qcf::exchange::ExchangeError(std::string("cannot be kept for its second reading: ") +
                                                   std::strerror(errno));
            }
        }
        return static_cast<std::size_t>(n);
    }

    // If nothing was read before the rewind, an empty copy is created so the replay simply yields
    // no bytes. The fflush is needed because C requires a flush or seek between writing a stream
    // and reading it, and the buffered bytes must be in the file before the replay starts.
    void rewind() override {
        if (seekable_) {
            if (::lseek(fd_, 0, SEEK_SET) != 0) throw qcf::exchange::ExchangeError("cannot be read again");
            return;
        }
        replaying_ = true;
        if (spool_ == nullptr) spool_ = std::tmpfile();
        if (spool_ == nullptr || std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0) {
            throw qcf::exchange::ExchangeError("its copy cannot be read again");
        }
    }

private:
    int fd_;
    std::string name_;
    bool seekable_ = false;
    bool replaying_ = false;
    std::FILE* spool_ = nullptr;
};

// FILE "-" reads from descriptor 0, standard input.
int runImport(const std::filesystem::path& dir, std::optional<Format> format, bool alwaysAdd, const std::string& file) {
    int fd = 0;
    if (file != "-") {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return failure(file + ": cannot be read: " + std::strerror(errno));
    }
    struct stat st {};
    // Opening a directory read-only succeeds, so it is caught here by fstat before any reading
    // starts.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        return failure(file + " is a directory, not a file; nothing was imported");
    }
    // The handlers are installed only after the early checks, just before the reading begins.
    catchStopSignals();
    FileSource source(fd, file);
    qcf::exchange::ImportOptions options;
    options.format = format;
    options.alwaysAdd = alwaysAdd;
    options.startDate = today();
    // The importer polls this between cards, so a signal stops the import at a card boundary.
    options.stopRequested = [] { return stopSignal != 0; };
    qcf::exchange::ImportReport report;
    try {
        report = qcf::exchange::importCards(dir, source, options);
    } catch (const qcf::exchange::ExchangeError& e) {
        // Any read error that comes after a stop signal is reported as an interruption, with
        // status 130 as shells give for SIGINT.
        if (stopSignal != 0) return failure(file + ": interrupted; nothing was imported", 130);
        return failure(file + ": " + e.what() + "; nothing was imported");
    } catch (const qcf::StoreError& e) {
        // Only the index is read before the first card is written.
        if (!std::filesystem::exists(dir / qcf::kIndexFileName)) return noCardFile(dir, "nothing was imported");
        return failure(dir.string() + ": " + e.what() + "; nothing was imported");
    }
    // A signal that arrives after importCards has returned still marks the report as interrupted,
    // so the exit status becomes 130.
    if (stopSignal != 0) report.interrupted();
    const std::string text = report.text();
    qcf::writeAll(1, text);
    if (report.wasInterrupted()) return 130;
    // Status 1 if any card was refused or anything failed. The report on standard output names
    // which.
    return report.refused() > 0 || report.failed() ? 1 : 0;
}

// Status 1 for an unsettled conflict or anything not synced.
int runSync(const std::filesystem::path& dir, const std::string& vdir, qcf::exchange::Prefer prefer, bool dryRun) {
    qcf::exchange::SyncOptions options;
    options.prefer = prefer;
    options.dryRun = dryRun;
    options.startDate = today();
    qcf::exchange::SyncResult result;
    try {
        // An ExchangeError means the sync never began ("nothing was synced"). A store or
        // filesystem error means it stopped partway, since the sync writes both sides.
        result = qcf::exchange::syncVdir(dir, vdir, options);
    } catch (const qcf::exchange::ExchangeError& e) {
        return failure(std::string(e.what()) + "; nothing was synced");
    } catch (const qcf::StoreError& e) {
        if (!std::filesystem::exists(dir / qcf::kIndexFileName)) return noCardFile(dir, "nothing was synced");
        return failure(dir.string() + ": " + e.what() + "; the sync stopped");
    } catch (const std::filesystem::filesystem_error& e) {
        return failure(std::string(e.what()) + "; the sync stopped");
    }
    qcf::writeAll(1, result.report);
    // A conflict left unsettled (see --prefer) or any failure makes the status 1, even though the
    // report is still printed.
    return result.conflicts > 0 || result.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away is told by EPIPE, where the export ends quietly.
    std::signal(SIGPIPE, SIG_IGN);
    // With no --data, the card file is looked for in the current directory.
    std::filesystem::path dir = ".";
    std::optional<std::string> formatName;
    std::optional<std::string> columnsName;
    bool alwaysAdd = false;
    std::optional<std::string> preferName;
    bool dryRun = false;
    std::vector<std::string> words;
    bool optionsEnd = false;
    // Options and words may come in any order. "-" counts as a word, and after "--" every argument
    // is a word, even one that starts with a dash.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the value from "--opt=value" or, failing that, from the next argument, which it
        // consumes by advancing i: "--format=csv" and "--format csv" both give "csv". It returns
        // false only when no argument follows.
        auto value = [&](const std::string& option, std::string& out) -> bool {
            if (arg.starts_with(option + "=")) {
                out = arg.substr(option.size() + 1);
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (optionsEnd || arg == "-" || !arg.starts_with("-")) {
            words.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << kVersion;
            return 0;
        } else if (arg == "--data" || arg.starts_with("--data=")) {
            std::string d;
            // "--data=" gives an empty directory, which is refused here as well.
            if (!value("--data", d) || d.empty()) return usageError("--data needs a directory");
            dir = d;
        } else if (arg == "--add") {
            alwaysAdd = true;
        } else if (arg == "--dry-run") {
            dryRun = true;
        } else if (arg == "--prefer" || arg.starts_with("--prefer=")) {
            std::string p;
            if (!value("--prefer", p)) return usageError("--prefer needs cards or vdir");
            preferName = p;
        } else if (arg == "--columns" || arg.starts_with("--columns=")) {
            std::string c;
            if (!value("--columns", c)) return usageError("--columns needs outlook or google");
            columnsName = c;
        } else if (arg == "--format" || arg.starts_with("--format=")) {
            std::string f;
            if (!value("--format", f)) return usageError("--format needs vcard or csv");
            formatName = f;
        } else {
            return usageError("unknown option " + arg);
        }
    }
    // The format is checked before the command, so an unknown --format is a usage error whatever
    // the command.
    std::optional<Format> format;
    if (formatName) {
        format = formatNamed(*formatName);
        if (!format) return usageError("unknown format " + *formatName + " (vcard or csv)");
    }
    if (words.empty()) return usageError("export or import?");
    const std::string command = words.front();
    std::optional<qcf::exchange::CsvDialect> columns;
    if (columnsName) {
        if (*columnsName == "outlook") {
            columns = qcf::exchange::CsvDialect::Outlook;
        } else if (*columnsName == "google") {
            columns = qcf::exchange::CsvDialect::Google;
        } else {
            return usageError("unknown columns " + *columnsName + " (outlook or google)");
        }
    }
    // Options that belong to another command are refused rather than ignored.
    if (alwaysAdd && command != "import") return usageError("--add is for import");
    if ((preferName || dryRun) && command != "sync") return usageError("--prefer and --dry-run are for sync");
    if (command == "sync") {
        // Sync always writes vCard 3.0, so both encoding options are refused for it.
        if (format || columns) return usageError("sync writes vCard 3.0; --format and --columns are for export and import");
        if (words.size() != 2) return usageError(words.size() < 2 ? "sync needs a VDIR" : "sync takes one VDIR");
        qcf::exchange::Prefer prefer = qcf::exchange::Prefer::None;
        if (preferName) {
            if (*preferName == "cards") {
                prefer = qcf::exchange::Prefer::Cards;
            } else if (*preferName == "vdir") {
                prefer = qcf::exchange::Prefer::Vdir;
            } else {
                return usageError("unknown --prefer " + *preferName + " (cards or vdir)");
            }
        }
        return runSync(dir, words[1], prefer, dryRun);
    }
    if (command == "export") {
        if (words.size() > 2) return usageError("export writes one file");
        const std::optional<std::string> file = words.size() == 2 ? std::optional<std::string>(words[1]) : std::nullopt;
        // The extension is upper-cased so the match ignores case: "cards.vcard" gives ".VCARD" and
        // so vCard. An unknown extension leaves the format unset.
        if (!format && file) {
            // The extension says it: cards.vcf, contacts.CSV.
            const std::string ext = qcf::exchange::upperAscii(std::filesystem::path(*file).extension().string());
            if (ext == ".VCF" || ext == ".VCARD") format = Format::VCard;
            if (ext == ".CSV") format = Format::Csv;
        }
        if (!format) return usageError("export needs --format vcard or --format csv (or a FILE ending in .vcf or .csv)");
        if (columns && *format != Format::Csv) return usageError("--columns is for CSV");
        return runExport(dir, *format, columns, file);
    }
    // Reached only by import and unknown commands, since sync and export have already returned.
    if (columns) return usageError("--columns is for export");
    if (command == "import") {
        // FILE is required, and "-" means standard input, which runImport reads from descriptor 0.
        if (words.size() != 2) return usageError(words.size() < 2 ? "import needs a FILE" : "import reads one file");
        return runImport(dir, format, alwaysAdd, words[1]);
    }
    return usageError("unknown command " + command);
}
