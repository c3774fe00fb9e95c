#pragma once
// What a two-way sync does with one contact, from what the last sync left on each side and
// what each side holds now. Pure: the sync reads both sides, asks decide() for each UID, and
// only then writes.
#include <optional>
#include <string>

namespace qcf::exchange {

// Which side wins a conflict, when the user has said so.
enum class Prefer { None, Cards, Vdir };

// What the last sync left for one UID. A side's value is the hash of its content as the card
// file would hold it, so a .vcf that a server only reformatted hashes the same.
struct SyncStatus {
    // Empty: no sync finished with this UID; the entry only holds `pending`.
    std::string cards;
    // Empty (with `cards` set): the .vcf was deleted after the last sync, and that was reported
    // then.
    std::string vdir;
    // Set while a sync carries a .vcf to the card file, which takes several writes (the card,
    // its companion file, its log): the hash of that .vcf. A sync killed halfway leaves it, and
    // the next one finishes the card from the same .vcf instead of seeing a change on both sides.
    std::string pending = {};
    // With `pending` for a card that was there: the hash of the card when the carry began, and
    // of it once the carry's first write (its companion file) was in. Only a card still so, or
    // one the carry wrote, is finished: any other change since is the user's. Empty in an entry
    // an earlier qcf-cards wrote, whose carry is finished whatever the card holds.
    std::string pendingFrom = {};
    std::string pendingFromCompanion = {};
    bool operator==(const SyncStatus&) const = default;
};

enum class SyncAction {
    Nothing,     // both sides as the last sync left them
    RecordOnly,  // both sides already hold the same content: only the status is written
    CardToVdir,  // the card changed: its .vcf is written again
    VdirToCard,  // the .vcf changed: the card is updated from it
    NewVcf,      // a card without a .vcf: one is written
    NewCard,     // a .vcf without a card: it becomes a new card
    Conflict,    // changed on both sides, differently: neither side is touched
    VcfDeleted,  // the .vcf went: the card stays, and is not written back until it changes
    CardGone,    // the card left the card file: its .vcf is left alone
    Forget,      // gone from both sides: the status entry goes
};

// last: the status entry, when a sync has seen this UID before. cards, vdir: the hash of what
// each side holds now, when it holds the UID. alike, when both sides hold it: carrying the .vcf
// to the card would change nothing (the two hashes are not compared across sides, since a
// phone may leave out what only the card file keeps). halfCarried, likewise: the card holds what
// carrying the .vcf writes to it, short only of log entries still to be appended.
SyncAction decide(const std::optional<SyncStatus>& last, const std::optional<std::string>& cards,
                  const std::optional<std::string>& vdir, bool alike, bool halfCarried,
                  Prefer prefer);

}  // namespace qcf::exchange
