// The sync's decision for one contact: each combination of unchanged, changed, new and deleted
// on each side, with the outcome.
#include "exchange/sync_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qcf::exchange {
namespace {

// The hashes are per side: "A" on the card side and "A" on the vdir side are different texts
// of one content only when `alike` says so, as a phone that drops the card file's own
// properties makes them.
struct Case {
    const char* name;
    std::optional<SyncStatus> last;
    std::optional<std::string> cards;
    std::optional<std::string> vdir;
    bool alike;       // carrying the .vcf to the card would change nothing
    SyncAction none;  // without --prefer
    SyncAction preferCards;
    SyncAction preferVdir;
    // The card holds what carrying the .vcf writes, short only of log entries still to append.
    bool halfCarried = false;
};

const SyncStatus kSynced{"A", "A"};
const SyncStatus kVcfDeletedAndTold{"A", ""};
// A sync was killed while it carried .vcf "B" to a card that held "A" (a status an earlier
// qcf-cards wrote, which does not say what the card held).
const SyncStatus kCarryingB{"A", "A", "B"};
// ... the same, marked with the card it began from, "A", and that card once the carry's first
// write, its companion file, was in: "Q".
const SyncStatus kCarryingBFromA{"A", "A", "B", "A", "Q"};
// ... while it added .vcf "B" as a new card, on the first sync of that contact.
const SyncStatus kAddingB{"", "", "B"};
using A = SyncAction;

const Case kCases[] = {
    // Never synced.
    {"NewOnBothSidesAlike", std::nullopt, "A", "A", true, A::RecordOnly, A::RecordOnly,
     A::RecordOnly},
    {"NewOnBothSidesAlikeByContent", std::nullopt, "A", "Z", true, A::RecordOnly, A::RecordOnly,
     A::RecordOnly},
    {"NewOnBothSidesDifferent", std::nullopt, "A", "B", false, A::Conflict, A::CardToVdir,
     A::VdirToCard},
    {"NewCardOnly", std::nullopt, "A", std::nullopt, false, A::NewVcf, A::NewVcf, A::NewVcf},
    {"NewVcfOnly", std::nullopt, std::nullopt, "A", false, A::NewCard, A::NewCard, A::NewCard},
    {"NeitherSide", std::nullopt, std::nullopt, std::nullopt, false, A::Nothing, A::Nothing,
     A::Nothing},
    // Synced before, both sides there.
    {"UnchangedUnchanged", kSynced, "A", "A", true, A::Nothing, A::Nothing, A::Nothing},
    {"UnchangedUnchangedNotAlike", kSynced, "A", "A", false, A::Nothing, A::Nothing, A::Nothing},
    {"ChangedUnchanged", kSynced, "B", "A", false, A::CardToVdir, A::CardToVdir, A::CardToVdir},
    {"UnchangedChanged", kSynced, "A", "B", false, A::VdirToCard, A::VdirToCard, A::VdirToCard},
    {"ChangedBothTheSame", kSynced, "B", "B", true, A::RecordOnly, A::RecordOnly, A::RecordOnly},
    {"ChangedBothDifferently", kSynced, "B", "C", false, A::Conflict, A::CardToVdir, A::VdirToCard},
    // The .vcf deleted.
    {"UnchangedDeleted", kSynced, "A", std::nullopt, false, A::VcfDeleted, A::VcfDeleted,
     A::VcfDeleted},
    {"ChangedDeleted", kSynced, "B", std::nullopt, false, A::CardToVdir, A::CardToVdir,
     A::CardToVdir},
    {"DeletedToldBeforeUnchanged", kVcfDeletedAndTold, "A", std::nullopt, false, A::Nothing,
     A::Nothing, A::Nothing},
    {"DeletedToldBeforeNowChanged", kVcfDeletedAndTold, "B", std::nullopt, false, A::CardToVdir,
     A::CardToVdir, A::CardToVdir},
    {"DeletedThenBackUnchangedCard", kVcfDeletedAndTold, "A", "B", false, A::VdirToCard,
     A::VdirToCard, A::VdirToCard},
    {"DeletedThenBackSameAsCard", kVcfDeletedAndTold, "A", "A", true, A::RecordOnly, A::RecordOnly,
     A::RecordOnly},
    {"DeletedThenBackBothChanged", kVcfDeletedAndTold, "B", "C", false, A::Conflict, A::CardToVdir,
     A::VdirToCard},
    // The card gone.
    {"GoneUnchanged", kSynced, std::nullopt, "A", false, A::CardGone, A::CardGone, A::CardGone},
    {"GoneChanged", kSynced, std::nullopt, "B", false, A::CardGone, A::CardGone, A::CardGone},
    {"GoneBoth", kSynced, std::nullopt, std::nullopt, false, A::Forget, A::Forget, A::Forget},
    // A carry to the card file left halfway by a killed sync: finished, never a conflict, while
    // the .vcf is still the one being carried.
    {"CarryHalfDone", kCarryingB, "H", "B", false, A::VdirToCard, A::VdirToCard, A::VdirToCard},
    {"CarryNotBegun", kCarryingB, "A", "B", false, A::VdirToCard, A::VdirToCard, A::VdirToCard},
    {"CarryDoneStatusNotWritten", kCarryingB, "C", "B", true, A::RecordOnly, A::RecordOnly,
     A::RecordOnly},
    {"CarryThenVcfChangedAgain", kCarryingB, "H", "D", false, A::Conflict, A::CardToVdir,
     A::VdirToCard},
    {"CarryThenVcfDeleted", kCarryingB, "A", std::nullopt, false, A::VcfDeleted, A::VcfDeleted,
     A::VcfDeleted},
    {"CarryFromOldMarkCardEditedSince", kCarryingB, "E", "B", false, A::VdirToCard, A::VdirToCard,
     A::VdirToCard},
    // ... and with the card it began from: finished only while the card is as the carry found
    // it or as the carry writes it; a card changed otherwise since is the user's change.
    {"CarryFromNotBegun", kCarryingBFromA, "A", "B", false, A::VdirToCard, A::VdirToCard,
     A::VdirToCard},
    {"CarryFromCompanionWritten", kCarryingBFromA, "Q", "B", false, A::VdirToCard, A::VdirToCard,
     A::VdirToCard},
    {"CarryFromHalfDone", kCarryingBFromA, "H", "B", false, A::VdirToCard, A::VdirToCard,
     A::VdirToCard, true},
    {"CarryFromDoneStatusNotWritten", kCarryingBFromA, "C", "B", true, A::RecordOnly, A::RecordOnly,
     A::RecordOnly, true},
    {"CarryFromThenCardEdited", kCarryingBFromA, "E", "B", false, A::Conflict, A::CardToVdir,
     A::VdirToCard},
    {"CarryFromThenCardEditedAsTheVcf", kCarryingBFromA, "E", "B", true, A::RecordOnly,
     A::RecordOnly, A::RecordOnly},
    {"CarryFromThenCardAndVcfEdited", kCarryingBFromA, "E", "D", false, A::Conflict, A::CardToVdir,
     A::VdirToCard},
    {"CarryFromThenVcfChangedAgain", kCarryingBFromA, "H", "D", false, A::Conflict, A::CardToVdir,
     A::VdirToCard, true},
    {"AddNotBegun", kAddingB, std::nullopt, "B", false, A::NewCard, A::NewCard, A::NewCard},
    {"AddHalfDone", kAddingB, "H", "B", false, A::VdirToCard, A::VdirToCard, A::VdirToCard},
    {"AddDoneStatusNotWritten", kAddingB, "C", "B", true, A::RecordOnly, A::RecordOnly,
     A::RecordOnly},
    {"AddThenVcfChanged", kAddingB, std::nullopt, "D", false, A::NewCard, A::NewCard, A::NewCard},
    {"AddThenVcfDeleted", kAddingB, std::nullopt, std::nullopt, false, A::Forget, A::Forget,
     A::Forget},
};

class SyncPlanTest : public ::testing::TestWithParam<Case> {};

TEST_P(SyncPlanTest, DecidesByWhatChangedOnEachSide) {
    const Case& c = GetParam();
    EXPECT_EQ(decide(c.last, c.cards, c.vdir, c.alike, c.halfCarried, Prefer::None), c.none);
    EXPECT_EQ(decide(c.last, c.cards, c.vdir, c.alike, c.halfCarried, Prefer::Cards),
              c.preferCards);
    EXPECT_EQ(decide(c.last, c.cards, c.vdir, c.alike, c.halfCarried, Prefer::Vdir), c.preferVdir);
}

INSTANTIATE_TEST_SUITE_P(Sides, SyncPlanTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qcf::exchange
