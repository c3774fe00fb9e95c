#include "exchange/sync.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <vector>

#include "exchange/contact.h"
#include "exchange/signals_held.h"
#include "exchange/exchange.h"
#include "store/files.h"
#include "store/log_file.h"
#include "store/record_index.h"
#include "store/store_error.h"
#include "store/values.h"

namespace qcf::exchange {

namespace {

constexpr std::string_view kStatusHeader = "qcf-sync 1";
// A .vcf written by the sync goes first to a temporary of this name in VDIR, hidden and without
// the .vcf ending, so that vdirsyncer and khard never read it; the rename makes it the .vcf.
constexpr std::string_view kTempPrefix = ".qcf-sync-";
constexpr std::string_view kTempSuffix = ".tmp";
// A .vcf bigger than this is no contact of one person; it is left alone.
constexpr off_t kLongestVcf = 2 * static_cast<off_t>(kLongestCard);

// ---- hashing

// FNV-1a, 64 bits: a change missed by a collision is one chance in 2^64 per contact.
std::string hashText(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kHex[h & 0xF];
        h >>= 4;
    }
    return out;
}

void field(std::string& out, std::string_view value) {
    out += value;
    out += '\0';
}

// A companion line in the form that survives a server's rewriting: the property's name and
// parameters upper-cased and sorted, TYPE values sorted, the value's escapes read. Lines that
// say only who wrote the card and when (UID is the key itself, PRODID, REV) and a vendor's own
// X- properties, which servers add and drop as they please, are no content.
std::optional<std::string> normalizedLine(const std::string& line) {
    std::string error;
    const std::optional<Property> p = parseProperty(0, line, false, error);
    if (!p) return line;
    if (p->name == "UID" || p->name == "PRODID" || p->name == "REV" || p->name == "VERSION")
        return std::nullopt;
    if (p->name.starts_with("X-") && !p->name.starts_with("X-QCF-")) return std::nullopt;
    std::vector<std::string> params;
    for (const auto& [key, value] : p->params) {
        if (key == "TYPE") {
            std::string rest = upperAscii(value);
            std::size_t start = 0;
            while (start <= rest.size()) {
                std::size_t end = rest.find(',', start);
                if (end == std::string::npos) end = rest.size();
                if (end > start) params.push_back("TYPE=" + rest.substr(start, end - start));
                start = end + 1;
            }
        } else {
            params.push_back(key + "=" + value);
        }
    }
    std::sort(params.begin(), params.end());
    params.erase(std::unique(params.begin(), params.end()), params.end());
    std::string out = upperAscii(p->group) + "." + p->name;
    for (const std::string& param : params) out += ";" + param;
    out += ":";
    for (const std::string& part : propertyParts(*p, 1)) {
        out += part;
        out += '\x1f';
    }
    return out;
}

std::vector<std::string> normalizedExtras(const std::vector<std::string>& extras) {
    std::vector<std::string> out;
    for (const std::string& line : extras) {
        if (std::optional<std::string> n = normalizedLine(line)) out.push_back(std::move(*n));
    }
    std::sort(out.begin(), out.end());
    return out;
}

void appendLogAndExtras(std::string& out, const std::vector<LogEntry>& log,
                        const std::vector<std::string>& extras) {
    out += "LOG\n";
    for (const LogEntry& entry : log) {
        field(out, entry.firstLine);
        field(out, entry.secondLine);
    }
    out += "EXTRAS\n";
    for (const std::string& line : normalizedExtras(extras)) field(out, line);
}

// The log entries carrying the .vcf to the card appends: those past the card's own, when the
// card's log begins the .vcf's (a phone that drops the log, or keeps it as it was, adds none).
std::vector<LogEntry> logTail(const std::vector<LogEntry>& log,
                              const std::vector<LogEntry>& incoming) {
    if (incoming.size() <= log.size() || !std::equal(log.begin(), log.end(), incoming.begin()))
        return {};
    return {incoming.begin() + static_cast<std::ptrdiff_t>(log.size()), incoming.end()};
}

// ---- the status file

std::string escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == '%') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex(text[i + 1]);
        const int lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find('\t', start);
        out.push_back(line.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

bool isHash(std::string_view text) {
    return text.empty() || (text.size() == 16 &&
                            text.find_first_not_of("0123456789abcdef") == std::string_view::npos);
}

// ---- files

// What a file was when it was read: a .vcf is replaced only while it still is that file.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    long long ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

std::optional<FileStamp> stampOfPath(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

void syncDirectory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes a .vcf whole: a temporary file in VDIR, flushed, then renamed over the name. A reader
// sees the old file or the new one, never half of one.
void writeVcfAtomically(const std::filesystem::path& vdir, const std::filesystem::path& target,
                        std::string_view bytes) {
    static int counter = 0;
    const std::filesystem::path temp =
        vdir / (std::string(kTempPrefix) + std::to_string(::getpid()) + "-" +
                std::to_string(++counter) + std::string(kTempSuffix));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) throw StoreError(StoreErrorKind::Io, temp.string() + ": " + std::strerror(errno));
    int error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        throw StoreError(StoreErrorKind::Io, target.string() + ": " + std::strerror(error));
    }
    syncDirectory(vdir);
}

// The temporaries of a sync killed before its rename. One whose process still runs (another
// sync at work) stays.
void removeOwnTemporaries(const std::filesystem::path& vdir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(vdir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) continue;
        const std::string rest = name.substr(kTempPrefix.size());
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) == 0) continue;
        std::filesystem::remove(entry.path(), ec);
    }
}

// The UID a .vcf that could not be taken seems to have, or "".
std::string uidInBytes(std::string_view bytes) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        if (upperAscii(line.substr(0, 4)) == "UID:") {
            std::string_view value = line.substr(4);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            return std::string(value);
        }
        start = end + 1;
    }
    return "";
}

enum class VcfRead { Whole, Moving, TooBig, Unreadable };

// Reads a .vcf that another program may be writing: taken only when the file is the same before
// and after the reading (one written by a rename always is); otherwise left for the next sync.
VcfRead readVcf(const std::filesystem::path& path, std::string& bytes, FileStamp& stamp) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return VcfRead::Unreadable;
    struct stat before {};
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        ::close(fd);
        return VcfRead::Unreadable;
    }
    if (before.st_size > kLongestVcf) {
        ::close(fd);
        return VcfRead::TooBig;
    }
    bytes.clear();
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return VcfRead::Unreadable;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (static_cast<off_t>(bytes.size()) > kLongestVcf) {
            ::close(fd);
            return VcfRead::TooBig;
        }
    }
    struct stat after {};
    const bool same = ::fstat(fd, &after) == 0 && stampOf(before) == stampOf(after) &&
                      static_cast<off_t>(bytes.size()) == after.st_size;
    ::close(fd);
    // The name still names the file read: a rename meanwhile put a newer one there.
    const std::optional<FileStamp> named = stampOfPath(path);
    if (!same || !named || !(*named == stampOf(after))) return VcfRead::Moving;
    stamp = stampOf(after);
    return VcfRead::Whole;
}

// ---- the two sides

struct CardSide {
    int row = 0;
    std::string number;
    CardData data;
    std::string uid;
    std::string hash;
    bool adopted = false;  // a card whose add a killed sync left without its UID
};

struct VcfSide {
    std::filesystem::path path;
    ReadCard read;
    FileStamp stamp;
    std::string hash;
};

std::string cardLabel(const ContactRecord& r) {
    std::string held = r.lastName;
    if (!r.firstName.empty()) held += (held.empty() ? "" : ", ") + r.firstName;
    return utf8Text(held.empty() ? r.company : held);
}

// One card's files as the next sync will read them.
CardData readCard(const std::filesystem::path& dir, const std::string& number) {
    CardData card;
    card.record = readCardFile(dir, number);
    try {
        card.log = parseLog(readFileLocked(dir / logFileName(number)));
    } catch (const StoreError& e) {
        if (e.kind() != StoreErrorKind::NotFound) throw;
    }
    card.extras = readCompanion(dir, number);
    return card;
}

std::string plural(int n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

enum class Carry { Done, ChangedMeanwhile };

// Sets the card from its .vcf through the locked edit key 3 saves with, as a re-import does
// (carriedOnto): the card and its companion file are written only while they still are what the
// sync read (another copy's save meanwhile is kept, and the card left for the next sync). The
// companion file takes the .vcf's lines, and log entries past the card's own are appended.
Carry carryToCard(const std::filesystem::path& dir, const CardSide& card, const ReadCard& read) {
    const RecordIndex index = loadIndex(dir);
    const IndexRow* indexRow = index.row(card.row);
    if (indexRow == nullptr || indexRow->number != card.number) {
        throw StoreError(StoreErrorKind::Damaged,
                         "card " + card.number + ": its row is not where it was in the index");
    }
    const OpenedCard opened = openCard(dir, *indexRow);
    const std::string companionBytes = readCompanionBytes(dir, card.number);
    if (!(opened.record == card.data.record) || parseCompanion(companionBytes) != card.data.extras)
        return Carry::ChangedMeanwhile;
    const ContactRecord merged = carriedOnto(opened.record, read);
    const bool extrasChanged = parseCompanion(companionBytes) != read.card->extras;
    if (!(merged == opened.record) || extrasChanged) {
        IndexCellChanges cells;
        if (merged.lastName != opened.record.lastName) cells.lastName = merged.lastName;
        if (merged.firstName != opened.record.firstName) cells.firstName = merged.firstName;
        if (merged.company != opened.record.company) cells.company = merged.company;
        const CompanionEdit companion{
            companionBytes, extrasChanged ? formatCompanion(read.card->extras) : companionBytes};
        try {
            saveEditedCard(dir, card.row, opened.version, cells, merged, companion);
        } catch (const StoreError& e) {
            if (e.kind() == StoreErrorKind::Changed) return Carry::ChangedMeanwhile;
            throw;
        }
    }
    std::vector<LogEntry> log;
    try {
        log = parseLog(readFileLocked(dir / logFileName(card.number)));
    } catch (const StoreError& e) {
        // A damaged log is left as it is, as a re-import leaves it.
        if (e.kind() != StoreErrorKind::NotFound && e.kind() != StoreErrorKind::Damaged) throw;
        if (e.kind() == StoreErrorKind::Damaged) return Carry::Done;
    }
    const std::vector<LogEntry> tail = logTail(log, read.card->log);
    if (!tail.empty()) {
        std::string bytes;
        for (const LogEntry& entry : tail)
            bytes += formatRecordLine({entry.firstLine, entry.secondLine});
        appendFileLocked(dir / logFileName(card.number), bytes);
    }
    return Carry::Done;
}

// Gives a card a UID in its companion file, unless another copy gave it one meanwhile. The
// companion file is one of the card's files, so the .vcf's REV is what an export after it says.
std::string giveUid(const std::filesystem::path& dir, CardSide& card) {
    card.data.extras = withUid(dir, card.number);
    card.data.revision = revisionOf(dir, card.number);
    return uidOf(card.data.extras);
}

struct Plan {
    std::string uid;
    CardSide* card = nullptr;
    VcfSide* vcf = nullptr;
    std::optional<SyncStatus> last;
    SyncAction action = SyncAction::Nothing;
};

}  // namespace

std::string cardHash(const CardData& card) {
    std::string out = "CARD\n";
    for (const std::string* value : card.record.fields()) field(out, *value);
    appendLogAndExtras(out, card.log, card.extras);
    return hashText(out);
}

std::string vcfHash(const ReadCard& read) {
    std::string out = "CARD\n";
    const auto carried = fieldsCarried(read);
    const auto values = read.card->record.fields();
    for (std::size_t f = 0; f < ContactRecord::kFieldCount; ++f) {
        // A field the .vcf leaves to the card is no part of it: the default a card from
        // elsewhere gets (the date of the sync, for one) would change from one sync to the next.
        if (carried[f]) {
            field(out, *values[f]);
        } else {
            field(out, "\x01");
        }
    }
    appendLogAndExtras(out, read.card->log, read.card->extras);
    return hashText(out);
}

bool vcfAlike(const CardData& card, const ReadCard& read) {
    return carriedOnto(card.record, read) == card.record &&
           logTail(card.log, read.card->log).empty() &&
           normalizedExtras(card.extras) == normalizedExtras(read.card->extras);
}

bool vcfHalfCarried(const CardData& card, const ReadCard& read) {
    const std::vector<LogEntry>& incoming = read.card->log;
    return carriedOnto(card.record, read) == card.record && card.log.size() <= incoming.size() &&
           std::equal(card.log.begin(), card.log.end(), incoming.begin()) &&
           normalizedExtras(card.extras) == normalizedExtras(read.card->extras);
}

std::string formatSyncStatus(const std::string& vdir, const SyncStatusMap& entries) {
    std::string out = std::string(kStatusHeader) + "\t" + escaped(vdir) + "\n";
    for (const auto& [uid, status] : entries) {
        out += escaped(uid) + "\t" + status.cards + "\t" + status.vdir + "\t" + status.pending;
        // Only a carry's mark has the card it began from, so a status without one still reads
        // in a qcf-cards that knows four cells only.
        if (!status.pendingFrom.empty() || !status.pendingFromCompanion.empty())
            out += "\t" + status.pendingFrom + "\t" + status.pendingFromCompanion;
        out += "\n";
    }
    return out;
}

SyncStatusMap parseSyncStatus(std::string_view text, const std::string& vdir) {
    SyncStatusMap entries;
    std::size_t start = 0;
    bool header = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::vector<std::string_view> cells = splitTabs(text.substr(start, end - start));
        start = end + 1;
        if (header) {
            if (cells.size() != 2 || cells[0] != kStatusHeader || unescaped(cells[1]) != vdir)
                return {};
            header = false;
            continue;
        }
        if (cells.size() != 4 && cells.size() != 6) return {};
        if (!std::all_of(cells.begin() + 1, cells.end(), isHash)) return {};
        const std::optional<std::string> uid = unescaped(cells[0]);
        if (!uid || uid->empty()) return {};
        SyncStatus& entry = entries[*uid];
        entry = SyncStatus{std::string(cells[1]), std::string(cells[2]), std::string(cells[3])};
        if (cells.size() == 6) {
            entry.pendingFrom = std::string(cells[4]);
            entry.pendingFromCompanion = std::string(cells[5]);
        }
    }
    return entries;
}

std::string vcfFileStem(std::string_view uid) {
    if (upperAscii(uid.substr(0, 9)) == "URN:UUID:") uid.remove_prefix(9);
    std::string out;
    for (char c : uid) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '+' ||
                          c == '@';
        out += safe ? c : '-';
    }
    // Not hidden, and not so long that a file system refuses it.
    if (out.size() > 200) out.resize(200);
    if (out.empty() || out[0] == '.') out.insert(out.begin(), 'c');
    return out;
}

SyncResult syncVdir(const std::filesystem::path& dir, const std::filesystem::path& vdir,
                    const SyncOptions& options) {
    std::error_code ec;
    if (!std::filesystem::is_directory(vdir, ec))
        throw ExchangeError(vdir.string() + " is not a directory");
    const std::string vdirName = std::filesystem::canonical(vdir, ec).string();
    checkIndex(dir);  // a missing or damaged index: nothing is read or written

    // The status file's lock is held for the whole sync: two syncs of one card file take turns.
    std::optional<ExclusiveFileLock> statusLock;
    std::string statusText;
    const std::filesystem::path statusPath = dir / std::string(kSyncStatusFileName);
    if (options.dryRun) {
        try {
            statusText = readFileLocked(statusPath);
        } catch (const StoreError& e) {
            if (e.kind() != StoreErrorKind::NotFound) throw;
        }
    } else {
        // Made first, empty, so that even a first sync has the file to lock; an empty status
        // (which a kill may leave) reads as none.
        const int made =
            ::open(statusPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (made >= 0) ::close(made);
        statusLock.emplace(statusPath, IfMissing::Create);
        statusText = statusLock->read();
        removeOwnTemporaries(vdir);
    }
    SyncStatusMap status = parseSyncStatus(statusText, vdirName);

    std::vector<std::string> lines;  // the report's lines, in order
    SyncResult result;
    auto problem = [&](const std::string& text) {
        lines.push_back(text);
        result.failed = true;
    };

    // The card file, as of one moment.
    std::vector<std::string> problems;
    std::vector<CardData> all = readAllCards(dir, &problems, false);
    for (const std::string& p : problems) problem(p);
    const RecordIndex index = loadIndex(dir);  // rows never move: row r is still the card read
    if (index.rows.size() < all.size()) {
        throw StoreError(StoreErrorKind::Damaged,
                         std::string(kIndexFileName) + " lost rows while the sync read it");
    }
    std::vector<CardSide> cards(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        cards[i].row = static_cast<int>(i) + 1;
        cards[i].number = index.rows[i].number;
        cards[i].data = std::move(all[i]);
        cards[i].uid = uidOf(cards[i].data.extras);
        cards[i].hash = cardHash(cards[i].data);
    }
    all.clear();

    // The vdir.
    std::vector<std::filesystem::directory_entry> entries;
    for (const auto& entry : std::filesystem::directory_iterator(vdir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") || upperAscii(entry.path().extension().string()) != ".VCF")
            continue;
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    std::vector<VcfSide> vcfs;
    vcfs.reserve(entries.size());
    std::set<std::string> takenNames;
    // A .vcf not taken this time is not a deleted one: its UID, when it can be seen, is left
    // alone; when even that cannot be seen, no .vcf counts as deleted this time.
    std::set<std::string> unsettled;
    bool unknownVcf = false;
    auto notTaken = [&](const std::string& bytes) {
        const std::string uid = uidInBytes(bytes);
        if (uid.empty()) {
            unknownVcf = true;
        } else {
            unsettled.insert(uid);
        }
    };
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        takenNames.insert(upperAscii(name));
        std::string bytes;
        FileStamp stamp;
        switch (readVcf(entry.path(), bytes, stamp)) {
            case VcfRead::Whole:
                break;
            case VcfRead::Moving:
                lines.push_back("vdir: " + name + " was being written; left for the next sync");
                notTaken(bytes);
                continue;
            case VcfRead::TooBig:
                problem("vdir: " + name + " is too big for one contact; left alone");
                notTaken("");
                continue;
            case VcfRead::Unreadable:
                problem("vdir: " + name + " cannot be read; left alone");
                notTaken("");
                continue;
        }
        ReadFile file;
        try {
            file = readCards(bytes, Format::VCard, options.startDate);
        } catch (const ExchangeError& e) {
            // Most likely one still being written by a program that writes in place.
            problem("vdir: " + name + ": " + e.what() + "; left for the next sync");
            notTaken(bytes);
            continue;
        }
        if (file.format != Format::VCard || file.cards.size() != 1) {
            problem("vdir: " + name + " holds " +
                    plural(static_cast<int>(file.cards.size()), "contact", "contacts") +
                    ", not one vCard; left alone");
            notTaken(bytes);
            continue;
        }
        ReadCard& read = file.cards.front();
        if (!read.card) {
            problem("vdir: " + name + ": " + read.refusal + "; left alone");
            notTaken(bytes);
            continue;
        }
        if (uidOf(read.card->extras).empty()) {
            problem("vdir: " + name + " has no UID; left alone");
            continue;
        }
        VcfSide side{entry.path(), std::move(read), stamp, {}};
        side.hash = vcfHash(side.read);
        vcfs.push_back(std::move(side));
    }

    // UIDs on either side; one told twice on a side names no one contact and is left alone.
    std::map<std::string, CardSide*> cardOf;
    std::map<std::string, VcfSide*> vcfOf;
    std::set<std::string> ambiguous;
    for (CardSide& card : cards) {
        if (card.uid.empty()) continue;
        if (!cardOf.emplace(card.uid, &card).second) {
            if (ambiguous.insert(card.uid).second) {
                problem("cards " + cardOf[card.uid]->number + " and " + card.number +
                        " have the same UID " + card.uid + "; neither is synced");
            }
        }
    }
    for (VcfSide& vcf : vcfs) {
        const std::string uid = uidOf(vcf.read.card->extras);
        if (!vcfOf.emplace(uid, &vcf).second) {
            if (ambiguous.insert(uid).second) {
                problem("vdir: " + vcfOf[uid]->path.filename().string() + " and " +
                        vcf.path.filename().string() + " have the same UID " + uid +
                        "; neither is synced");
            }
        }
    }

    // A sync killed between a new card's index row and its companion file, when the companion
    // file was still written after the row, left a card without its UID: the card that holds
    // what the .vcf gave, newest first, takes the UID again instead of a second card being
    // added. An export since may have given it a UID of its own, which neither the vdir nor the
    // status knows.
    for (const auto& [uid, entry] : status) {
        if (entry.pending.empty() || cardOf.contains(uid) || !vcfOf.contains(uid)) continue;
        const ReadCard& read = vcfOf[uid]->read;
        for (auto it = cards.rbegin(); it != cards.rend(); ++it) {
            if (it->adopted) continue;
            if (!it->uid.empty() && (vcfOf.contains(it->uid) || status.contains(it->uid) ||
                                     ambiguous.contains(it->uid) || it->data.extras.size() != 1)) {
                continue;
            }
            if (!(carriedOnto(it->data.record, read) == it->data.record)) continue;
            it->adopted = true;
            if (!it->uid.empty()) cardOf.erase(it->uid);
            it->uid = uid;
            cardOf[uid] = &*it;
            break;
        }
    }

    // The plan: every UID of either side or the status, then the cards without a UID.
    std::vector<Plan> plans;
    std::set<std::string> uids;
    for (const auto& [uid, card] : cardOf) uids.insert(uid);
    for (const auto& [uid, vcf] : vcfOf) uids.insert(uid);
    for (const auto& [uid, entry] : status) uids.insert(uid);
    for (const std::string& uid : uids) {
        if (ambiguous.contains(uid) || unsettled.contains(uid)) continue;
        Plan plan;
        plan.uid = uid;
        if (auto it = cardOf.find(uid); it != cardOf.end()) plan.card = it->second;
        if (auto it = vcfOf.find(uid); it != vcfOf.end()) plan.vcf = it->second;
        if (auto it = status.find(uid); it != status.end()) plan.last = it->second;
        const bool alike = plan.card && plan.vcf && vcfAlike(plan.card->data, plan.vcf->read);
        const bool halfCarried = plan.card && plan.vcf && plan.last &&
                                 !plan.last->pending.empty() &&
                                 vcfHalfCarried(plan.card->data, plan.vcf->read);
        plan.action = decide(plan.last, plan.card ? std::optional(plan.card->hash) : std::nullopt,
                             plan.vcf ? std::optional(plan.vcf->hash) : std::nullopt, alike,
                             halfCarried, options.prefer);
        if (unknownVcf && !plan.vcf && plan.last && !plan.last->vdir.empty()) {
            // Its .vcf may be the one that could not be read.
            continue;
        }
        // A card that took its UID again gets it written to its companion file.
        if (plan.card && plan.card->adopted && plan.action == SyncAction::RecordOnly)
            plan.action = SyncAction::VdirToCard;
        plans.push_back(std::move(plan));
    }
    for (CardSide& card : cards) {
        if (!card.uid.empty()) continue;
        Plan plan;
        plan.card = &card;
        plan.action = SyncAction::NewVcf;
        plans.push_back(std::move(plan));
    }
    // The report goes in card order, the new cards after.
    std::stable_sort(plans.begin(), plans.end(), [](const Plan& a, const Plan& b) {
        const int ra = a.card ? a.card->row : kIndexCapacity + 1;
        const int rb = b.card ? b.card->row : kIndexCapacity + 1;
        return ra < rb;
    });

    if (options.afterReading) options.afterReading();

    // Before a card is written from a .vcf, the status says so (see SyncStatus::pending).
    std::optional<SignalsHeld> held;
    auto writeStatus = [&] {
        SyncStatusMap kept;
        for (const auto& [uid, entry] : status) kept.emplace(uid, entry);
        statusLock->replace(formatSyncStatus(vdirName, kept));
    };
    if (!options.dryRun) {
        held.emplace();
        bool anyCarry = false;
        for (const Plan& plan : plans) {
            if (plan.action != SyncAction::VdirToCard && plan.action != SyncAction::NewCard)
                continue;
            SyncStatus& entry = status[plan.uid];
            if (plan.last) entry = *plan.last;
            entry.pending = plan.vcf->hash;
            entry.pendingFrom.clear();
            entry.pendingFromCompanion.clear();
            if (plan.card) {
                // The carry writes the companion file first (saveEditedCard), then the card file.
                CardData companionIn = plan.card->data;
                companionIn.extras = plan.vcf->read.card->extras;
                entry.pendingFrom = plan.card->hash;
                entry.pendingFromCompanion = cardHash(companionIn);
            }
            anyCarry = true;
        }
        if (anyCarry) writeStatus();
    }

    int toVdir = 0, toCards = 0, newCards = 0, newVcfs = 0, same = 0, unchanged = 0, left = 0;
    std::optional<CardAdder> adder;
    for (Plan& plan : plans) {
        const std::string number = plan.card ? plan.card->number : "";
        const std::string name = plan.card  ? cardLabel(plan.card->data.record)
                                 : plan.vcf ? plan.vcf->read.label()
                                            : plan.uid;
        auto restore = [&] {
            // Nothing was written for this UID: the status stays as the last sync left it.
            if (plan.last) {
                SyncStatus entry = *plan.last;
                entry.pending.clear();
                entry.pendingFrom.clear();
                entry.pendingFromCompanion.clear();
                if (entry.cards.empty()) {
                    status.erase(plan.uid);
                } else {
                    status[plan.uid] = entry;
                }
            } else {
                status.erase(plan.uid);
            }
        };
        try {
            switch (plan.action) {
                case SyncAction::Nothing:
                    ++unchanged;
                    if (plan.last && !options.dryRun) restore();
                    break;
                case SyncAction::RecordOnly:
                    ++same;
                    if (!options.dryRun) status[plan.uid] = {plan.card->hash, plan.vcf->hash};
                    break;
                case SyncAction::CardToVdir:
                case SyncAction::NewVcf: {
                    const bool isNew = plan.action == SyncAction::NewVcf || !plan.vcf;
                    lines.push_back("card " + number + " → vdir" + (isNew ? " (new)" : "") + ": " +
                                    name);
                    int& count = isNew ? newVcfs : toVdir;
                    ++count;
                    if (options.dryRun) break;
                    std::string uid = plan.uid;
                    if (uid.empty()) uid = giveUid(dir, *plan.card);
                    std::filesystem::path target;
                    if (plan.vcf) {
                        target = plan.vcf->path;
                        if (stampOfPath(target) != plan.vcf->stamp) {
                            lines.back() = "vdir: " + target.filename().string() +
                                           " changed while the sync ran; card " + number +
                                           " left for the next sync";
                            --count;
                            ++left;
                            restore();
                            break;
                        }
                    } else {
                        const std::string stem = vcfFileStem(uid);
                        std::string fileName = stem + ".vcf";
                        for (int n = 2; takenNames.contains(upperAscii(fileName)) ||
                                        std::filesystem::exists(vdir / fileName, ec);
                             ++n) {
                            fileName = stem + "-" + std::to_string(n) + ".vcf";
                        }
                        takenNames.insert(upperAscii(fileName));
                        target = vdir / fileName;
                    }
                    // The card as export writes it, REV included.
                    const std::string bytes = writeVCards({plan.card->data});
                    writeVcfAtomically(vdir, target, bytes);
                    const ReadFile written = readCards(bytes, Format::VCard, options.startDate);
                    status[uid] = {cardHash(plan.card->data), vcfHash(written.cards.front())};
                    break;
                }
                case SyncAction::VdirToCard: {
                    lines.push_back("vdir → card " + number + ": " + name);
                    ++toCards;
                    if (options.dryRun) break;
                    if (carryToCard(dir, *plan.card, plan.vcf->read) == Carry::ChangedMeanwhile) {
                        lines.back() = "card " + number +
                                       " was changed by another copy of the program while the sync "
                                       "ran; left for the next sync: " +
                                       name;
                        --toCards;
                        ++left;
                        restore();
                        break;
                    }
                    status[plan.uid] = {cardHash(readCard(dir, number)), plan.vcf->hash};
                    break;
                }
                case SyncAction::NewCard: {
                    ++newCards;
                    if (options.dryRun) {
                        lines.push_back("new card: " + name);
                        break;
                    }
                    if (!adder) adder.emplace(dir);
                    const AddOutcome outcome = adder->add(plan.vcf->read);
                    if (outcome.number <= 0 || !outcome.problem.empty()) {
                        --newCards;
                        problem("vdir: " + plan.vcf->path.filename().string() + ": " +
                                (outcome.problem.empty() ? "not added" : outcome.problem));
                        if (outcome.number <= 0) restore();
                        break;
                    }
                    lines.push_back("new card " + std::to_string(outcome.number) + ": " + name);
                    status[plan.uid] = {cardHash(readCard(dir, std::to_string(outcome.number))),
                                        plan.vcf->hash};
                    break;
                }
                case SyncAction::Conflict:
                    ++result.conflicts;
                    lines.push_back("conflict: card " + number + " (" + name + ") and " +
                                    plan.vcf->path.filename().string() +
                                    " both changed; neither was touched");
                    if (!options.dryRun) restore();
                    break;
                case SyncAction::VcfDeleted:
                    lines.push_back("vdir: card " + number +
                                    "'s .vcf was deleted; the card stays, and goes back only "
                                    "once it changes: " +
                                    name);
                    if (!options.dryRun) status[plan.uid] = {plan.last->cards, ""};
                    break;
                case SyncAction::CardGone:
                    problem("vdir: " + plan.vcf->path.filename().string() +
                            "'s card is no longer in the card file; the .vcf is left alone");
                    if (!options.dryRun) restore();
                    break;
                case SyncAction::Forget:
                    if (!options.dryRun) status.erase(plan.uid);
                    break;
            }
        } catch (const StoreError& e) {
            problem((number.empty() ? plan.uid : "card " + number) + ": " + e.what());
        } catch (const ExchangeError& e) {
            problem((number.empty() ? plan.uid : "card " + number) + ": " + e.what());
        }
    }
    if (!options.dryRun) writeStatus();

    std::string report;
    for (const std::string& line : lines) report += line + "\n";
    report += std::string(options.dryRun ? "Would sync: " : "Synced: ") + std::to_string(toVdir) +
              " card → vdir, " + std::to_string(toCards) + " vdir → card, " +
              std::to_string(newVcfs) + " new .vcf, " + plural(newCards, "new card", "new cards") +
              ", " + plural(result.conflicts, "conflict", "conflicts") + ", " +
              std::to_string(same + unchanged) + " unchanged";
    if (left > 0) report += ", " + std::to_string(left) + " left for the next sync";
    report += ".\n";
    if (result.conflicts > 0) {
        report +=
            "A conflict is settled by --prefer cards or --prefer vdir, or by making one side like "
            "the other.\n";
    }
    result.report = std::move(report);
    return result;
}

}  // namespace qcf::exchange
