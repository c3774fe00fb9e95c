// The sync's decision for one contact: each combination of unchanged, changed, new and deleted
// on each side, with the outcome.
#include "exchange/sync_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qcf::exchange {
namespace {

struct Case {
    const char* name;
    std::optional<SyncStatus> last;
    std::optional<std::string> cards;
    std::optional<std::string> vdir;
    SyncAction none;        // without --prefer
    SyncAction preferCards;
    SyncAction preferVdir;
};

const SyncStatus kSynced{"A", "A"};
const SyncStatus kVcfDeletedAndTold{"A", ""};
using A = SyncAction;

const Case kCases[] = {
    // Never synced.
    {"NewOnBothSidesAlike", std::nullopt, "A", "A", A::RecordOnly, A::RecordOnly, A::RecordOnly},
    {"NewOnBothSidesDifferent", std::nullopt, "A", "B", A::Conflict, A::CardToVdir, A::VdirToCard},
    {"NewCardOnly", std::nullopt, "A", std::nullopt, A::NewVcf, A::NewVcf, A::NewVcf},
    {"NewVcfOnly", std::nullopt, std::nullopt, "A", A::NewCard, A::NewCard, A::NewCard},
    {"NeitherSide", std::nullopt, std::nullopt, std::nullopt, A::Nothing, A::Nothing, A::Nothing},
    // Synced before, both sides there.
    {"UnchangedUnchanged", kSynced, "A", "A", A::Nothing, A::Nothing, A::Nothing},
    {"ChangedUnchanged", kSynced, "B", "A", A::CardToVdir, A::CardToVdir, A::CardToVdir},
    {"UnchangedChanged", kSynced, "A", "B", A::VdirToCard, A::VdirToCard, A::VdirToCard},
    {"ChangedBothTheSame", kSynced, "B", "B", A::RecordOnly, A::RecordOnly, A::RecordOnly},
    {"ChangedBothDifferently", kSynced, "B", "C", A::Conflict, A::CardToVdir, A::VdirToCard},
    // The .vcf deleted.
    {"UnchangedDeleted", kSynced, "A", std::nullopt, A::VcfDeleted, A::VcfDeleted, A::VcfDeleted},
    {"ChangedDeleted", kSynced, "B", std::nullopt, A::CardToVdir, A::CardToVdir, A::CardToVdir},
    {"DeletedToldBeforeUnchanged", kVcfDeletedAndTold, "A", std::nullopt, A::Nothing, A::Nothing, A::Nothing},
    {"DeletedToldBeforeNowChanged", kVcfDeletedAndTold, "B", std::nullopt, A::CardToVdir, A::CardToVdir,
     A::CardToVdir},
    {"DeletedThenBackUnchangedCard", kVcfDeletedAndTold, "A", "B", A::VdirToCard, A::VdirToCard, A::VdirToCard},
    {"DeletedThenBackSameAsCard", kVcfDeletedAndTold, "A", "A", A::RecordOnly, A::RecordOnly, A::RecordOnly},
    {"DeletedThenBackBothChanged", kVcfDeletedAndTold, "B", "C", A::Conflict, A::CardToVdir, A::VdirToCard},
    // The card gone.
    {"GoneUnchanged", kSynced, std::nullopt, "A", A::CardGone, A::CardGone, A::CardGone},
    {"GoneChanged", kSynced, std::nullopt, "B", A::CardGone, A::CardGone, A::CardGone},
    {"GoneBoth", kSynced, std::nullopt, std::nullopt, A::Forget, A::Forget, A::Forget},
};

class SyncPlanTest : public ::testing::TestWithParam<Case> {};

TEST_P(SyncPlanTest, DecidesByWhatChangedOnEachSide) {
    const Case& c = GetParam();
    EXPECT_EQ(decide(c.last, c.cards, c.vdir, Prefer::None), c.none);
    EXPECT_EQ(decide(c.last, c.cards, c.vdir, Prefer::Cards), c.preferCards);
    EXPECT_EQ(decide(c.last, c.cards, c.vdir, Prefer::Vdir), c.preferVdir);
}

INSTANTIATE_TEST_SUITE_P(Sides, SyncPlanTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qcf::exchange
