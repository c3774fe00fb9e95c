#include "exchange/sync_plan.h"

namespace qcf::exchange {

namespace {

// Both sides changed since the last sync (or were never synced) and now differ.
SyncAction settle(Prefer prefer) {
    switch (prefer) {
        case Prefer::Cards:
            return SyncAction::CardToVdir;
        case Prefer::Vdir:
            return SyncAction::VdirToCard;
        case Prefer::None:
            break;
    }
    return SyncAction::Conflict;
}

}  // namespace

SyncAction decide(const std::optional<SyncStatus>& status, const std::optional<std::string>& cards,
                  const std::optional<std::string>& vdir, bool alike, bool halfCarried,
                  Prefer prefer) {
    // A carry to the card file that a killed sync left halfway is finished while the .vcf is
    // still the one it carried and the card is still as the carry found or left it; a card
    // edited since (key 3, an import) changed on both sides, and finishing would lose the edit.
    if (status && !status->pending.empty() && vdir && *vdir == status->pending) {
        if (!cards) return SyncAction::NewCard;
        if (alike) return SyncAction::RecordOnly;
        const bool untouched = status->pendingFrom.empty() || *cards == status->pendingFrom ||
                               *cards == status->pendingFromCompanion || halfCarried;
        return untouched ? SyncAction::VdirToCard : settle(prefer);
    }
    std::optional<SyncStatus> last = status;
    if (last && last->cards.empty()) last.reset();
    if (!last) {
        // Never synced: a first sync between two filled sides matches by UID and adds nothing
        // twice; two different versions of one contact are a conflict like any other.
        if (cards && vdir) return alike ? SyncAction::RecordOnly : settle(prefer);
        if (cards) return SyncAction::NewVcf;
        if (vdir) return SyncAction::NewCard;
        // An entry that only says an add was begun goes with the .vcf it was for.
        return status ? SyncAction::Forget : SyncAction::Nothing;
    }
    if (!cards && !vdir) return SyncAction::Forget;
    if (!cards) {
        // The card file deletes no card: the card went by other means (an index put back from
        // a copy, say). Adding the .vcf again could make a second card of one contact.
        return SyncAction::CardGone;
    }
    const bool cardChanged = *cards != last->cards;
    if (!vdir) {
        // A deleted .vcf is said once; the card is written back only once it changes here.
        if (cardChanged) return SyncAction::CardToVdir;
        return last->vdir.empty() ? SyncAction::Nothing : SyncAction::VcfDeleted;
    }
    // A .vcf back after its deletion counts as changed.
    const bool vdirChanged = last->vdir.empty() || *vdir != last->vdir;
    if (!cardChanged && !vdirChanged) return SyncAction::Nothing;
    if (alike) return SyncAction::RecordOnly;
    if (cardChanged && vdirChanged) return settle(prefer);
    return cardChanged ? SyncAction::CardToVdir : SyncAction::VdirToCard;
}

}  // namespace qcf::exchange
