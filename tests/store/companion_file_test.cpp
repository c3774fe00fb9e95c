// The card's companion file (QCFX<n>.DAT) written with its row and card file in one hold of the
// index lock: what a kill or a failed write at each write leaves, and that a companion file no
// row names never goes with a new card.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "store/card_file.h"
#include "store/files.h"
#include "store/record_index.h"
#include "store/store_error.h"
#include "store_test_support.h"
#include "support/test_support.h"

namespace qcf {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

// A write past this many bytes fails, or kills the process at that write.
constexpr rlim_t kSizeLimit = 600;
const std::string kLong(700, 'x');

const std::string kStale = "UID:urn:uuid:left-by-a-kill\r\nEMAIL:someone@example.com\r\n";

std::string indexLine(const std::string& number, const std::string& last) {
    return "\"" + number + "\",\"" + last + "\",\"\",\"\"\r\n";
}

std::string linesOf(int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) bytes += indexLine(std::to_string(i), "L" + std::to_string(i));
    return bytes;
}

// Runs `body` in a child whose writes past kSizeLimit bytes kill it there (SIGXFSZ), as a
// SIGKILL at that moment would, or fail with "File too large".
test::ChildProcess::Outcome underSizeLimit(bool killed, const std::function<void()>& body) {
    test::ChildProcess child([&](const auto&) -> std::string {
        ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
        const rlimit noCore{0, 0};
        const rlimit limit{kSizeLimit, kSizeLimit};
        if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
        body();
        return "written";
    });
    return child.finish();
}

ino_t inodeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Which of a save's files is too big to be written.
enum class TooBig { Companion, CardFile, Index };

struct AppendCase {
    const char* name;
    TooBig tooBig;
    // A kill at that write: the new companion file, and the card file, are already in.
    bool killLeavesCompanion;
    bool killLeavesCardFile;
    // That write failing: its error, and whether the companion file left over stays (a failed
    // replace keeps the old file) or went with the save's other files.
    const char* error;
    bool failureKeepsStale;
};

constexpr AppendCase kAppendCases[] = {
    {"Companion", TooBig::Companion, false, false, "Could not save QCFX3.DAT: File too large", true},
    {"CardFile", TooBig::CardFile, true, false, "Could not save QCF3.DAT: File too large", false},
    {"Index", TooBig::Index, true, true, "Could not save QCF.DAT: File too large", false},
};

// A card file of 2 rows (40 when the index is to be too big), and a companion file for the
// next number that no row names, as a kill leaves one.
struct AppendSetup {
    explicit AppendSetup(TooBig tooBig) {
        const int rows = tooBig == TooBig::Index ? 40 : 2;
        index = linesOf(rows);
        number = std::to_string(rows + 1);
        writeBytes(dir / kIndexFileName, index);
        writeBytes(dir / companionFileName(number), kStale);
        card = test::firstCardOf("Killed");
        if (tooBig == TooBig::CardFile) card.remarks = kLong;
        companion = tooBig == TooBig::Companion ? "NOTE:" + kLong + "\r\n" : "UID:urn:uuid:new\r\n";
    }
    TempDir dir;
    std::string index;
    std::string number;
    ContactRecord card;
    std::string companion;
};

class AppendKilled : public ::testing::TestWithParam<AppendCase> {};

// Whatever write a kill stops, the index is as it was, the files written so far belong to no
// row, and the next new card (key 2's, without a companion file) takes the number with none of
// them: no stale UID or e-mail goes with it.
TEST_P(AppendKilled, LeavesNothingTheNextCardTakesOn) {
    const AppendCase& c = GetParam();
    AppendSetup s(c.tooBig);
    const auto outcome = underSizeLimit(true, [&] {
        RecordIndex index;
        appendIndexRow(s.dir.path(), index, s.card, s.companion);
    });
    ASSERT_EQ(outcome.exitCode, 128 + SIGXFSZ) << outcome.report;

    EXPECT_EQ(readBytes(s.dir / kIndexFileName), s.index);
    EXPECT_EQ(readBytes(s.dir / companionFileName(s.number)), c.killLeavesCompanion ? s.companion : kStale);
    ASSERT_EQ(std::filesystem::exists(s.dir / cardFileName(s.number)), c.killLeavesCardFile);
    if (c.killLeavesCardFile) {
        EXPECT_EQ(readCardFile(s.dir.path(), s.number), s.card);
    }
    EXPECT_EQ(removeStaleTemporaries(s.dir.path()), 1);  // the file being written at the kill

    RecordIndex index = loadIndex(s.dir.path());
    const int row = appendIndexRow(s.dir.path(), index, "Next", "", "");
    EXPECT_EQ(index.row(row)->number, s.number);
    EXPECT_EQ(readCardFile(s.dir.path(), s.number).lastName, "Next");
    EXPECT_EQ(test::namesIn(s.dir.path()), (std::set<std::string>{"QCF.DAT", cardFileName(s.number)}));
}

INSTANTIATE_TEST_SUITE_P(AtEachWrite, AppendKilled, ::testing::ValuesIn(kAppendCases),
                         [](const auto& test) { return std::string(test.param.name); });

class AppendFailing : public ::testing::TestWithParam<AppendCase> {};

// A write that fails takes back the ones before it: no row, no card file, and never the new
// companion file.
TEST_P(AppendFailing, LeavesNoFileOfTheCard) {
    const AppendCase& c = GetParam();
    AppendSetup s(c.tooBig);
    const auto outcome = underSizeLimit(false, [&] {
        RecordIndex index;
        appendIndexRow(s.dir.path(), index, s.card, s.companion);
    });
    EXPECT_EQ(outcome.exitCode, test::ChildProcess::exitCodeOf(StoreErrorKind::Io)) << outcome.report;
    EXPECT_EQ(outcome.report, c.error);

    EXPECT_EQ(readBytes(s.dir / kIndexFileName), s.index);
    std::set<std::string> expected{"QCF.DAT"};
    if (c.failureKeepsStale) {
        expected.insert(companionFileName(s.number));
        EXPECT_EQ(readBytes(s.dir / companionFileName(s.number)), kStale);
    }
    EXPECT_EQ(test::namesIn(s.dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(AtEachWrite, AppendFailing, ::testing::ValuesIn(kAppendCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Both of key 2's calls, and a card with a companion file of its own: the file of that number
// that no row named is gone or replaced once the row lists the card.
TEST(AppendIndexRow, ACompanionFileNoRowNamedNeverGoesWithTheNewCard) {
    TempDir dir;
    writeBytes(dir / kIndexFileName, linesOf(2));
    for (const char* number : {"3", "4", "5"}) writeBytes(dir / companionFileName(number), kStale);
    RecordIndex index;
    EXPECT_EQ(appendIndexRow(dir.path(), index, test::firstCardOf("Form")), 3);
    EXPECT_EQ(appendIndexRow(dir.path(), index, "Names", "", ""), 4);
    EXPECT_EQ(appendIndexRow(dir.path(), index, test::firstCardOf("Imported"), "UID:urn:uuid:own\r\n"), 5);
    EXPECT_FALSE(std::filesystem::exists(dir / companionFileName("3")));
    EXPECT_FALSE(std::filesystem::exists(dir / companionFileName("4")));
    EXPECT_EQ(readBytes(dir / companionFileName("5")), "UID:urn:uuid:own\r\n");
    EXPECT_EQ(readBytes(dir / kIndexFileName), linesOf(2) + indexLine("3", "Form") + indexLine("4", "Names") +
                                                   indexLine("5", "Imported"));
}

// Card 2 of a card file, with a companion file, and an edit of its name and its companion file.
struct EditSetup {
    explicit EditSetup(TooBig tooBig = TooBig::Companion, bool fits = true) {
        const int rows = !fits && tooBig == TooBig::Index ? 40 : 2;
        index = linesOf(rows);
        writeBytes(dir / kIndexFileName, index);
        cardBytes = formatCardFile(test::firstCardOf("L2"));
        writeBytes(dir / "QCF2.DAT", cardBytes);
        writeBytes(dir / companionFileName("2"), companionBytes);
        edited = test::firstCardOf("Renamed");
        if (!fits && tooBig == TooBig::CardFile) edited.remarks = kLong;
        newCompanion = !fits && tooBig == TooBig::Companion ? "NOTE:" + kLong + "\r\n"
                                                             : "UID:urn:uuid:same\r\nEMAIL:new@example.com\r\n";
    }
    void save(const std::string& openedOnCompanion) const {
        saveEditedCard(dir.path(), 2, {{"2", "L2", "", ""}, cardBytes}, {.lastName = "Renamed"}, edited,
                       CompanionEdit{openedOnCompanion, newCompanion});
    }
    TempDir dir;
    std::string index;
    std::string cardBytes;
    const std::string companionBytes = "UID:urn:uuid:same\r\nEMAIL:old@example.com\r\n";
    ContactRecord edited;
    std::string newCompanion;
};

std::string renamedIndex(int rows) {
    std::string bytes = linesOf(rows);
    const std::string old = indexLine("2", "L2");
    return bytes.replace(bytes.find(old), old.size(), indexLine("2", "Renamed"));
}

TEST(SaveEditedCard, WritesTheRowTheCardFileAndTheCompanionFile) {
    EditSetup s;
    s.save(s.companionBytes);
    EXPECT_EQ(readBytes(s.dir / kIndexFileName), renamedIndex(2));
    EXPECT_EQ(readCardFile(s.dir.path(), "2"), s.edited);
    EXPECT_EQ(readBytes(s.dir / companionFileName("2")), s.newCompanion);
}

// Another copy changed the companion file since the edit read it: nothing is written.
TEST(SaveEditedCard, ACompanionFileChangedSinceItWasReadWritesNothing) {
    EditSetup s;
    EXPECT_EQ(test::storeFailureOf([&] { s.save("UID:urn:uuid:same\r\n"); }),
              (test::StoreFailure{StoreErrorKind::Changed, "Another copy of the program changed card 2"}));
    EXPECT_EQ(readBytes(s.dir / kIndexFileName), s.index);
    EXPECT_EQ(readBytes(s.dir / "QCF2.DAT"), s.cardBytes);
    EXPECT_EQ(readBytes(s.dir / companionFileName("2")), s.companionBytes);
}

// A companion file that would not change is left as it is (the same file, not a copy), and an
// empty one means none.
TEST(SaveEditedCard, ACompanionFileIsWrittenOnlyWhenItChanges) {
    EditSetup s;
    const ino_t before = inodeOf(s.dir / companionFileName("2"));
    s.newCompanion = s.companionBytes;
    s.save(s.companionBytes);
    EXPECT_EQ(inodeOf(s.dir / companionFileName("2")), before);
    EXPECT_EQ(readCardFile(s.dir.path(), "2"), s.edited);

    s.newCompanion.clear();
    s.edited.lastName = "L2";
    saveEditedCard(s.dir.path(), 2, {{"2", "Renamed", "", ""}, formatCardFile(test::firstCardOf("Renamed"))}, {.lastName = "L2"},
                   s.edited, CompanionEdit{s.companionBytes, ""});
    EXPECT_FALSE(std::filesystem::exists(s.dir / companionFileName("2")));
    EXPECT_EQ(test::namesIn(s.dir.path()), (std::set<std::string>{"QCF.DAT", "QCF2.DAT"}));
}

struct EditCase {
    const char* name;
    TooBig tooBig;
    // A kill at that write: the companion file and the row are already in.
    bool killLeavesCompanion;
    bool killLeavesRow;
    const char* error;
};

constexpr EditCase kEditCases[] = {
    {"Companion", TooBig::Companion, false, false, "Could not save QCFX2.DAT: File too large"},
    {"Index", TooBig::Index, true, false, "Could not save QCF.DAT: File too large"},
    {"CardFile", TooBig::CardFile, true, true, "Could not save QCF2.DAT: File too large"},
};

class EditKilled : public ::testing::TestWithParam<EditCase> {};

// A kill leaves each file whole, old or new, with the same UID; saving again from the files as
// they now are (as a re-import or the next sync does) puts all three in step.
TEST_P(EditKilled, LeavesWholeFilesThatSavingAgainPutsInStep) {
    const EditCase& c = GetParam();
    EditSetup s(c.tooBig, false);
    const auto outcome = underSizeLimit(true, [&] { s.save(s.companionBytes); });
    ASSERT_EQ(outcome.exitCode, 128 + SIGXFSZ) << outcome.report;
    const int rows = loadIndex(s.dir.path()).count();

    EXPECT_EQ(readBytes(s.dir / companionFileName("2")), c.killLeavesCompanion ? s.newCompanion : s.companionBytes);
    EXPECT_EQ(readBytes(s.dir / kIndexFileName), c.killLeavesRow ? renamedIndex(rows) : s.index);
    EXPECT_EQ(readBytes(s.dir / "QCF2.DAT"), s.cardBytes);
    EXPECT_EQ(removeStaleTemporaries(s.dir.path()), 1);

    const RecordIndex now = loadIndex(s.dir.path());
    const OpenedCard opened = openCard(s.dir.path(), *now.row(2));
    ContactRecord fits = s.edited;
    fits.remarks.clear();
    const std::string companion = "UID:urn:uuid:same\r\nEMAIL:new@example.com\r\n";
    saveEditedCard(s.dir.path(), 2, opened.version, {.lastName = "Renamed"}, fits,
                   CompanionEdit{readBytes(s.dir / companionFileName("2")), companion});
    EXPECT_EQ(readBytes(s.dir / kIndexFileName), renamedIndex(rows));
    EXPECT_EQ(readCardFile(s.dir.path(), "2"), fits);
    EXPECT_EQ(readBytes(s.dir / companionFileName("2")), companion);
}

INSTANTIATE_TEST_SUITE_P(AtEachWrite, EditKilled, ::testing::ValuesIn(kEditCases),
                         [](const auto& test) { return std::string(test.param.name); });

class EditFailing : public ::testing::TestWithParam<EditCase> {};

// A write that fails puts back the ones before it: all three files as they were, byte for byte.
TEST_P(EditFailing, LeavesEveryFileAsItWas) {
    const EditCase& c = GetParam();
    EditSetup s(c.tooBig, false);
    const auto outcome = underSizeLimit(false, [&] { s.save(s.companionBytes); });
    EXPECT_EQ(outcome.exitCode, test::ChildProcess::exitCodeOf(StoreErrorKind::Io)) << outcome.report;
    EXPECT_EQ(outcome.report, c.error);
    EXPECT_EQ(readBytes(s.dir / kIndexFileName), s.index);
    EXPECT_EQ(readBytes(s.dir / "QCF2.DAT"), s.cardBytes);
    EXPECT_EQ(readBytes(s.dir / companionFileName("2")), s.companionBytes);
    EXPECT_EQ(test::namesIn(s.dir.path()), (std::set<std::string>{"QCF.DAT", "QCF2.DAT", "QCFX2.DAT"}));
}

INSTANTIATE_TEST_SUITE_P(AtEachWrite, EditFailing, ::testing::ValuesIn(kEditCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qcf
