#pragma once
// A two-way sync between the card file and a vdir (a folder of .vcf files, one contact each, as
// vdirsyncer and khard keep it), matched by UID, with a status file in the data directory.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "exchange/cards.h"
#include "exchange/sync_plan.h"

namespace qcf::exchange {

// The status file, in the data directory: a name the full-screen program never reads (it reads
// QCF.DAT, QCF<digits>.DAT and QCFRL<digits>.DAT only).
inline constexpr std::string_view kSyncStatusFileName = "QCFSYNC.STA";

struct SyncOptions {
    Prefer prefer = Prefer::None;
    bool dryRun = false;
    std::string startDate;  // the original record date of a new card whose .vcf has none
    // Called once both sides are read and the plan made, before the first write: tests play
    // another program writing meanwhile there.
    std::function<void()> afterReading = {};
};

struct SyncResult {
    std::string report;   // a line per card that changed, then the totals
    int conflicts = 0;    // left unsettled
    bool failed = false;  // a card or a file could not be synced
};

// A missing index is StoreError NotFound; a VDIR that is no directory is ExchangeError.
SyncResult syncVdir(const std::filesystem::path& dir, const std::filesystem::path& vdir,
                    const SyncOptions& options);

// ---- the pure parts, for tests

// What each side holds, hashed in a form that outlives a server's rewriting of a vCard:
// property order, folding, escapes, parameter case, and what says only who wrote it (PRODID,
// REV, a vendor's X- properties).
std::string cardHash(const CardData& card);
std::string vcfHash(const ReadCard& read);
// Carrying the .vcf to the card would change nothing.
bool vcfAlike(const CardData& card, const ReadCard& read);
// The card holds what carrying the .vcf writes to it (carriedOnto, the .vcf's companion lines),
// its log short at most of the entries the carry appends.
bool vcfHalfCarried(const CardData& card, const ReadCard& read);

using SyncStatusMap = std::map<std::string, SyncStatus>;
// The status file's text; `vdir` is the folder it is for. A status for another folder, or
// text that does not read, gives no entries: the sync then matches by UID as a first one does.
std::string formatSyncStatus(const std::string& vdir, const SyncStatusMap& entries);
SyncStatusMap parseSyncStatus(std::string_view text, const std::string& vdir);

// The name of a new .vcf for a UID: the UID without "urn:uuid:", with only the characters
// vdirsyncer itself keeps in a name (letters, digits, . _ - + @), others as '-'.
std::string vcfFileStem(std::string_view uid);

}  // namespace qcf::exchange
