// qcf-cards sync between a card file and a vdir: first syncs, changes carried each way, what a
// server's rewriting does not count as a change, conflicts and --prefer, deleted .vcf files,
// --dry-run, and the states a killed sync leaves, from which the next one must converge.
#include "exchange/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "exchange/contact.h"
#include "exchange/exchange.h"
#include "exchange_test_support.h"
#include "store/files.h"
#include "store/record_index.h"

namespace qcf::exchange {
namespace {

using Files = std::map<std::string, std::string>;

// Maps each name in `dir`, without descending into subdirectories, to that file's bytes. Because
// std::map keys are sorted, the directory's listing order does not matter, so two maps compare
// equal exactly when the same names hold the same bytes.
Files filesIn(const std::filesystem::path& dir) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files[entry.path().filename().string()] = test::readBytes(entry.path());
    }
    return files;
}

// copy_file with default options fails if the target already exists, so `to` must be empty. Sides
// calls this on a fresh temporary directory.
void copySample(const std::filesystem::path& to) {
    for (const auto& entry : std::filesystem::directory_iterator(test::sampleDir())) {
        std::filesystem::copy_file(entry.path(), to / entry.path().filename());
    }
}

// Every sync in these tests starts from the same date, test::kImportDate, so dated output such as
// log lines and reports comes out the same on each run. Without arguments it syncs both ways
// without --prefer and writes for real.
SyncResult sync(const std::filesystem::path& dir, const std::filesystem::path& vdir,
                Prefer prefer = Prefer::None, bool dryRun = false) {
    SyncOptions options;
    options.prefer = prefer;
    options.dryRun = dryRun;
    options.startDate = std::string(test::kImportDate);
    return syncVdir(dir, vdir, options);
}

// The card file and an empty vdir beside it.
struct Sides {
    // Holds the sample card file, copied afresh for each test, so no test sees another's syncs.
    test::TempDir data;
    // Left empty here; the first sync in a test fills it with one .vcf per card.
    test::TempDir vdir;
    Sides() { copySample(data.path()); }
};

// Takes the UID from the card's companion file. The first sync writes a UID for every sample card,
// which the first test asserts as non-empty.
std::string uidOfCard(const std::filesystem::path& dir, std::string_view number) {
    return uidOf(readCompanion(dir, number));
}

// The .vcf that holds a UID.
std::filesystem::path vcfOf(const std::filesystem::path& vdir, const std::string& uid) {
    // Matches the whole UID line with its CR LF, so a UID that begins another UID does not match
    // it. A .vcf whose lines end in LF alone is not found. The first match in listing order is
    // returned, and an empty path means none held the UID.
    for (const auto& entry : std::filesystem::directory_iterator(vdir)) {
        if (test::readBytes(entry.path()).find("UID:" + uid + "\r\n") != std::string::npos)
            return entry.path();
    }
    return {};
}

// Replaces the first line of a .vcf beginning with `head` by `line`, as a phone's edit would.
void editVcf(const std::filesystem::path& file, std::string_view head, std::string_view line) {
    std::string bytes = test::readBytes(file);
    // Prefixing CR LF makes `head` match only at the start of a line, and never on the first line.
    // A folded value's continuation lines are not touched.
    const std::size_t at = bytes.find(std::string("\r\n") + std::string(head));
    ASSERT_NE(at, std::string::npos) << head;
    const std::size_t end = bytes.find("\r\n", at + 2);
    // Only the line's text is replaced; its CR LF stays. A `line` holding CR LF therefore inserts
    // extra lines, as the tests do to add an EMAIL or X-QCF-LOG line before the next one.
    bytes.replace(at + 2, end - at - 2, line);
    test::writeBytes(file, bytes);
}

// Key 3's edit of one field, through the same locked save.
void editCard(const std::filesystem::path& dir, int row, void (*change)(ContactRecord&)) {
    // The row must exist, since its pointer is dereferenced unchecked. The version openCard
    // returns goes back into saveEditedCard, so the save is made against the card as it was
    // opened.
    const RecordIndex index = loadIndex(dir);
    const OpenedCard opened = openCard(dir, *index.row(row));
    ContactRecord record = opened.record;
    change(record);
    saveEditedCard(dir, row, opened.version, {}, record);
}

// Only names ending in .vcf count, so a temporary file in the vdir is not counted.
int countVcfs(const std::filesystem::path& vdir) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(vdir))
        n += entry.path().extension() == ".vcf";
    return n;
}

TEST(SyncFirst, EveryCardBecomesAVcfAsExportWritesItWithItsUid) {
    Sides s;
    // Each of the five sample cards must go out as a new .vcf named from its UID through
    // vcfFileStem.
    const SyncResult first = sync(s.data.path(), s.vdir.path());
    EXPECT_EQ(first.conflicts, 0);
    EXPECT_FALSE(first.failed) << first.report;
    ASSERT_EQ(countVcfs(s.vdir.path()), 5) << first.report;
    for (int n = 1; n <= 5; ++n) {
        const std::string uid = uidOfCard(s.data.path(), std::to_string(n));
        ASSERT_FALSE(uid.empty());
        const std::filesystem::path file = s.vdir / (vcfFileStem(uid) + ".vcf");
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        // The card as export writes it, log included (REV aside, which says when it was written).
        std::vector<CardData> cards = readAllCards(s.data.path());
        EXPECT_EQ(test::readBytes(file), writeVCards({cards[static_cast<std::size_t>(n - 1)]}));
        EXPECT_NE(first.report.find("card " + std::to_string(n) + " → vdir (new)"),
                  std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::exists(s.data / std::string(kSyncStatusFileName)));
    // The snapshot includes the sync status file, so the second sync must leave even the status
    // byte for byte as the first one wrote it.
    const Files data = filesIn(s.data.path());
    const Files vdir = filesIn(s.vdir.path());
    const SyncResult again = sync(s.data.path(), s.vdir.path());
    EXPECT_NE(again.report.find("5 unchanged"), std::string::npos) << again.report;
    EXPECT_EQ(filesIn(s.data.path()), data);
    EXPECT_EQ(filesIn(s.vdir.path()), vdir);
}

TEST(SyncFirst, EveryVcfBecomesANewCardWithItsUidKept) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    test::TempDir other;
    // A second card file with an empty index, synced against the vdir the first test filled,
    // starts with no cards and no status.
    test::writeBytes(other / "QCF.DAT", "");
    const SyncResult result = sync(other.path(), s.vdir.path());
    EXPECT_FALSE(result.failed) << result.report;
    ASSERT_EQ(loadIndex(other.path()).count(), 5) << result.report;
    const std::vector<CardData> theirs = readAllCards(s.data.path());
    const std::vector<CardData> ours = readAllCards(other.path());
    // The new card file may number the cards in the vdir's order, not the sample's. Both sides are
    // therefore compared as multisets of UID, formatted record and log length, which ignores card
    // numbers.
    std::multiset<std::string> a, b;
    for (const CardData& c : theirs)
        a.insert(uidOf(c.extras) + formatCardFile(c.record) + std::to_string(c.log.size()));
    for (const CardData& c : ours)
        b.insert(uidOf(c.extras) + formatCardFile(c.record) + std::to_string(c.log.size()));
    EXPECT_EQ(a, b);
    EXPECT_NE(result.report.find("new card 1: "), std::string::npos) << result.report;
    // Syncing again must match all five by UID and add none, as the count of five shows.
    const SyncResult again = sync(other.path(), s.vdir.path());
    EXPECT_NE(again.report.find("5 unchanged"), std::string::npos) << again.report;
    EXPECT_EQ(loadIndex(other.path()).count(), 5);
}

TEST(SyncFirst, TwoFilledSidesWithoutAStatusMakeNoDuplicates) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    // Without the status, both sides are full and neither remembers the last sync. The five
    // contacts on both sides must be paired, not each copied across.
    std::filesystem::remove(s.data / std::string(kSyncStatusFileName));
    // A contact new on the vdir side beside the five both sides hold.
    test::writeBytes(s.vdir / "new.vcf",
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zed;Al;;;\r\nUID:new-one\r\nEND:VCARD\r\n");
    const SyncResult result = sync(s.data.path(), s.vdir.path());
    EXPECT_EQ(result.conflicts, 0) << result.report;
    EXPECT_EQ(loadIndex(s.data.path()).count(), 6) << result.report;
    // Six .vcf files means card 6 was added from new.vcf and no second .vcf was written for it.
    EXPECT_EQ(countVcfs(s.vdir.path()), 6);
    EXPECT_NE(result.report.find("new card 6: Zed, Al"), std::string::npos) << result.report;
    EXPECT_EQ(uidOfCard(s.data.path(), "6"), "new-one");
}

// What servers do to a vCard they store, none of which is a change of the contact.
struct Rewrite {
    // Also becomes the test's name through the suite's name generator.
    const char* name;
    // Takes card 4's .vcf bytes as the first sync wrote them and returns them as the server would
    // store them.
    std::string (*apply)(std::string);
};

std::string replaced(std::string bytes, std::string_view from, std::string_view to) {
    // Only the first match is replaced. If `from` is absent, the bytes come back unchanged, so
    // each rewrite depends on that text being in card 4's .vcf.
    const std::size_t at = bytes.find(from);
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
    return bytes;
}

const Rewrite kRewrites[] = {
    {"PropertiesReordered",
     [](std::string b) {
         // FN moved to the end, before END:VCARD.
         const std::size_t at = b.find("FN:");
         // Assumes an FN line exists; `end` lands past its CR LF, so the whole line, line end
         // included, is moved.
         const std::size_t end = b.find("\r\n", at) + 2;
         const std::string fn = b.substr(at, end - at);
         b.erase(at, end - at);
         return replaced(b, "END:VCARD", fn + "END:VCARD");
     }},
    {"FoldedElsewhere", [](std::string b) { return replaced(b, "NOTE:Quote", "NOTE:Qu\r\n ote"); }},
    {"LowerCaseNamesAndTypes",
     [](std::string b) { return replaced(b, "TEL;TYPE=work:", "tel;type=WORK:"); }},
    {"ServerProdidRevAndOwnProperties",
     [](std::string b) {
         // A server's own PRODID replaces qcf-cards' PRODID.
         b = replaced(b, "PRODID:-//qcf//qcf-cards//EN",
                      "PRODID:-//Radicale//NONSGML Version 3//EN");
         // The REV value is pushed onto a line of its own under X-OLD-REV, and a fixed old REV
         // takes its place.
         b = replaced(b, "REV:", "REV:19990101T000000Z\r\nX-OLD-REV:");
         // Adds a property of the server's own just before the end of the card.
         return replaced(b, "END:VCARD", "X-ADDRESSBOOKSERVER-KIND:individual\r\nEND:VCARD");
     }},
    {"LineEndsLf",
     [](std::string b) {
         std::string out;
         // Every CR goes, so each line ends in LF alone.
         for (char c : b) {
             if (c != '\r') out += c;
         }
         return out;
     }},
};

class SyncRewrite : public ::testing::TestWithParam<Rewrite> {};

TEST_P(SyncRewrite, IsNoChange) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    // The .vcf is looked up before rewriting, because after the LineEndsLf rewrite vcfOf could no
    // longer find it.
    const std::filesystem::path file = vcfOf(s.vdir.path(), uidOfCard(s.data.path(), "4"));
    ASSERT_FALSE(file.empty());
    test::writeBytes(file, GetParam().apply(test::readBytes(file)));
    const Files data = filesIn(s.data.path());
    const Files vdir = filesIn(s.vdir.path());
    // The status file stays byte for byte as before, so the rewritten .vcf must count as the one
    // the status records. Otherwise the card edit that follows would meet a vdir change and become
    // a conflict.
    const SyncResult result = sync(s.data.path(), s.vdir.path());
    EXPECT_NE(result.report.find("5 unchanged"), std::string::npos) << result.report;
    EXPECT_EQ(filesIn(s.data.path()), data);
    EXPECT_EQ(filesIn(s.vdir.path()), vdir);
    // And the card changed afterwards is still one side's change, not a conflict.
    editCard(s.data.path(), 4, [](ContactRecord& r) { r.remarks = "Order placed."; });
    const SyncResult next = sync(s.data.path(), s.vdir.path());
    EXPECT_EQ(next.conflicts, 0) << next.report;
    EXPECT_NE(next.report.find("card 4 → vdir: Gutierrez, Ramon"), std::string::npos)
        << next.report;
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncRewrite, ::testing::ValuesIn(kRewrites),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SyncChanges, EachSidesChangeGoesToTheOther) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    const std::filesystem::path file4 = vcfOf(s.vdir.path(), uidOfCard(s.data.path(), "4"));
    // Index 3 is card 4. Its log must be non-empty so that keeping the log is actually tested.
    const std::size_t logSize = readAllCards(s.data.path())[3].log.size();
    ASSERT_GT(logSize, 0u);
    // A number changed on the phone, an e-mail added, and a card's remark changed in the card file.
    editVcf(file4,
            "TEL;TYPE=work:", "TEL;TYPE=work:480-555-0000\r\nEMAIL;TYPE=work:ramon@example.com");
    editCard(s.data.path(), 2, [](ContactRecord& r) { r.remarks = "Moved to Lyon."; });
    const SyncResult result = sync(s.data.path(), s.vdir.path());
    EXPECT_EQ(result.conflicts, 0);
    EXPECT_NE(result.report.find("vdir → card 4: Gutierrez, Ramon"), std::string::npos)
        << result.report;
    EXPECT_NE(result.report.find("card 2 → vdir: Delacroix, Martin"), std::string::npos)
        << result.report;
    EXPECT_EQ(readCardFile(s.data.path(), "4").businessPhone, "480-555-0000");
    const std::vector<std::string> extras = readCompanion(s.data.path(), "4");
    EXPECT_NE(std::find(extras.begin(), extras.end(), "EMAIL;TYPE=work:ramon@example.com"),
              extras.end());
    const std::string vcf2 = test::readBytes(vcfOf(s.vdir.path(), uidOfCard(s.data.path(), "2")));
    EXPECT_NE(vcf2.find("NOTE:Moved to Lyon."), std::string::npos);
    // The log of card 4 is kept, and nothing is left to do.
    EXPECT_EQ(readAllCards(s.data.path())[3].log.size(), logSize);
    const SyncResult again = sync(s.data.path(), s.vdir.path());
    EXPECT_NE(again.report.find("5 unchanged"), std::string::npos) << again.report;
}

TEST(SyncChanges, ANumberDeletedOnThePhoneGoesFromTheCard) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    const std::filesystem::path file = vcfOf(s.vdir.path(), uidOfCard(s.data.path(), "4"));
    std::string bytes = test::readBytes(file);
    const std::size_t at = bytes.find("TEL;TYPE=work:");
    // Erases the TEL;TYPE=work line together with its CR LF, as if the phone had deleted the
    // number.
    bytes.erase(at, bytes.find("\r\n", at) + 2 - at);
    test::writeBytes(file, bytes);
    sync(s.data.path(), s.vdir.path());
    EXPECT_EQ(readCardFile(s.data.path(), "4").businessPhone, "");
}

TEST(SyncChanges, APhoneThatDropsTheCardFilesOwnPropertiesChangesNothing) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    const std::filesystem::path file = vcfOf(s.vdir.path(), uidOfCard(s.data.path(), "4"));
    std::string kept;
    const std::string bytes = test::readBytes(file);
    // Stays set on continuation lines, which begin with a space, because it changes only on a line
    // that starts a property.
    bool dropping = false;  // an X-QCF- line and the lines it is folded onto
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", start) + 2;
        const std::string line = bytes.substr(start, end - start);
        // X-QCF- lines include the X-QCF-LOG lines that carry the log, as the killed-carry tests
        // write them, so the .vcf left behind holds no log.
        if (!line.starts_with(" ")) dropping = line.starts_with("X-QCF-");
        if (!dropping) kept += line;
        start = end;
    }
    test::writeBytes(file, kept);
    // An empty field shows a placeholder, which the file no longer names as one.
    editCard(s.data.path(), 4, [](ContactRecord& r) { r.homePhone = "000-000-0000"; });
    const ContactRecord before = readCardFile(s.data.path(), "4");
    const std::size_t logSize = readAllCards(s.data.path())[3].log.size();
    // With the status gone, the sync has no last hashes and must judge the two sides by content
    // alone.
    std::filesystem::remove(s.data /
                            std::string(kSyncStatusFileName));  // a first sync compares them too
    const SyncResult result = sync(s.data.path(), s.vdir.path());
    EXPECT_EQ(result.conflicts, 0) << result.report;
    // Neither the placeholder phone nor the log the .vcf no longer carries may be taken from the
    // card.
    EXPECT_EQ(readCardFile(s.data.path(), "4"), before);
    EXPECT_EQ(readAllCards(s.data.path())[3].log.size(), logSize);
}

TEST(SyncConflict, BothSidesChangedIsReportedAndLeftUntilPreferSettlesIt) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    const std::filesystem::path file = vcfOf(s.vdir.path(), uidOfCard(s.data.path(), "3"));
    // Both sides change the same field to different numbers, so neither can win without --prefer.
    editVcf(file, "TEL;TYPE=home:", "TEL;TYPE=home:319-555-1111");
    editCard(s.data.path(), 3, [](ContactRecord& r) { r.homePhone = "319-555-2222"; });
    const Files data = filesIn(s.data.path());
    const Files vdir = filesIn(s.vdir.path());
    // Two rounds show that a conflict is reported again each time and that nothing is written, not
    // even the status.
    for (int round = 0; round < 2; ++round) {
        const SyncResult result = sync(s.data.path(), s.vdir.path());
        EXPECT_EQ(result.conflicts, 1) << result.report;
        EXPECT_NE(result.report.find("conflict: card 3 (Fenwick, Olivia)"), std::string::npos)
            << result.report;
        EXPECT_EQ(filesIn(s.data.path()), data);
        EXPECT_EQ(filesIn(s.vdir.path()), vdir);
    }
    // A dry run with --prefer vdir reports the carry it would make yet leaves the card file as it
    // was.
    const SyncResult dry = sync(s.data.path(), s.vdir.path(), Prefer::Vdir, true);
    EXPECT_NE(dry.report.find("vdir → card 3"), std::string::npos) << dry.report;
    EXPECT_EQ(filesIn(s.data.path()), data);
    const SyncResult settled = sync(s.data.path(), s.vdir.path(), Prefer::Vdir);
    EXPECT_EQ(settled.conflicts, 0);
    EXPECT_EQ(readCardFile(s.data.path(), "3").homePhone, "319-555-1111");
    // Once settled, the contact's status records both sides, so the next plain sync finds nothing
    // to do.
    EXPECT_NE(sync(s.data.path(), s.vdir.path()).report.find("5 unchanged"), std::string::npos);
}

TEST(SyncConflict, PreferCardsWritesTheCardOverTheVcf) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    const std::filesystem::path file = vcfOf(s.vdir.path(), uidOfCard(s.data.path(), "3"));
    editVcf(file, "TEL;TYPE=home:", "TEL;TYPE=home:319-555-1111");
    editCard(s.data.path(), 3, [](ContactRecord& r) { r.homePhone = "319-555-2222"; });
    // --prefer cards settles the same conflict the other way: the card's number overwrites the
    // phone's in the .vcf.
    const SyncResult result = sync(s.data.path(), s.vdir.path(), Prefer::Cards);
    EXPECT_EQ(result.conflicts, 0);
    EXPECT_NE(test::readBytes(file).find("TEL;TYPE=home:319-555-2222"), std::string::npos);
    EXPECT_EQ(readCardFile(s.data.path(), "3").homePhone, "319-555-2222");
}

TEST(SyncDeleted, ADeletedVcfIsToldOnceAndTheCardGoesBackOnlyWhenItChanges) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    const std::string uid = uidOfCard(s.data.path(), "5");
    std::filesystem::remove(vcfOf(s.vdir.path(), uid));
    // The first sync after the deletion reports it and keeps card 5. It does not delete the card.
    const SyncResult told = sync(s.data.path(), s.vdir.path());
    EXPECT_NE(told.report.find("card 5's .vcf was deleted"), std::string::npos) << told.report;
    EXPECT_EQ(loadIndex(s.data.path()).count(), 5);
    // The status now records the deletion as told, so the second sync says nothing and writes no
    // .vcf back.
    const SyncResult quiet = sync(s.data.path(), s.vdir.path());
    EXPECT_EQ(quiet.report.find("deleted"), std::string::npos) << quiet.report;
    EXPECT_EQ(countVcfs(s.vdir.path()), 4);
    // An edit to the card counts as a change, and the card goes out again as a new .vcf under its
    // old UID.
    editCard(s.data.path(), 5, [](ContactRecord& r) { r.city = "Osaka"; });
    const SyncResult back = sync(s.data.path(), s.vdir.path());
    EXPECT_NE(back.report.find("card 5 → vdir (new)"), std::string::npos) << back.report;
    EXPECT_NE(test::readBytes(vcfOf(s.vdir.path(), uid)).find("Osaka"), std::string::npos);
}

TEST(SyncDeleted, ACardGoneFromTheCardFileIsNotAddedAgain) {
    Sides s;
    const std::string index = test::readBytes(s.data / "QCF.DAT");
    sync(s.data.path(), s.vdir.path());
    // The index put back from a copy that lacks card 5.
    test::writeBytes(s.data / "QCF.DAT", index.substr(0, index.find("\"5\"")));
    const std::filesystem::path file = vcfOf(s.vdir.path(), uidOfCard(s.data.path(), "5"));
    const std::string bytes = test::readBytes(file);
    // The status still names card 5's UID, so the sync reports the card missing and fails. It does
    // not add the card again from its .vcf.
    const SyncResult result = sync(s.data.path(), s.vdir.path());
    EXPECT_TRUE(result.failed);
    EXPECT_NE(
        result.report.find(file.filename().string() + "'s card is no longer in the card file"),
        std::string::npos)
        << result.report;
    EXPECT_EQ(loadIndex(s.data.path()).count(), 4);
    EXPECT_EQ(test::readBytes(file), bytes);
}

TEST(SyncDryRun, ReportsAndWritesNothing) {
    Sides s;
    const Files data = filesIn(s.data.path());
    // A dry run of a first sync still lists the .vcf it would write for each card, but creates
    // neither the .vcf files nor the status.
    const SyncResult result = sync(s.data.path(), s.vdir.path(), Prefer::None, true);
    EXPECT_NE(result.report.find("card 1 → vdir (new)"), std::string::npos) << result.report;
    EXPECT_NE(result.report.find("Would sync"), std::string::npos);
    EXPECT_EQ(filesIn(s.data.path()), data);
    EXPECT_TRUE(filesIn(s.vdir.path()).empty());
}

// A .vcf cut short, as a program writing in place leaves it for a moment: before its UID line
// (no .vcf counts as deleted this time) or after it (that UID is left alone).
class SyncVcfCut : public ::testing::TestWithParam<const char*> {};

TEST_P(SyncVcfCut, IsLeftForTheNextSyncAndNotTakenAsDeleted) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    const std::string uid = uidOfCard(s.data.path(), "2");
    const std::filesystem::path file = vcfOf(s.vdir.path(), uid);
    const std::string whole = test::readBytes(file);
    // The file is cut just before the first occurrence of the parameter, "UID:" or "REV:".
    const std::size_t cut = whole.find(GetParam());
    ASSERT_NE(cut, std::string::npos);
    test::writeBytes(file, whole.substr(0, cut));
    const Files data = filesIn(s.data.path());
    const SyncResult result = sync(s.data.path(), s.vdir.path());
    EXPECT_NE(result.report.find("left for the next sync"), std::string::npos) << result.report;
    EXPECT_EQ(result.report.find("deleted"), std::string::npos) << result.report;
    // QCF2.DAT, card 2's file, must not take anything from the partial .vcf.
    EXPECT_EQ(filesIn(s.data.path()).at("QCF2.DAT"), data.at("QCF2.DAT"));
    // The status is keyed by the vdir's canonical path, so parseSyncStatus must be given the same
    // name to find its entries.
    const std::string vdirName = std::filesystem::canonical(s.vdir.path()).string();
    // A non-empty vdir hash for this UID shows the status did not record the .vcf as deleted.
    EXPECT_NE(parseSyncStatus(test::readBytes(s.data / std::string(kSyncStatusFileName)), vdirName)
                  .at(uid)
                  .vdir,
              "");
    // With the whole .vcf back, the next sync must find all five contacts unchanged.
    test::writeBytes(file, whole);
    EXPECT_NE(sync(s.data.path(), s.vdir.path()).report.find("5 unchanged"), std::string::npos);
}

// The name comes from the parameter's first letter: 'U' means the cut falls before the UID line.
INSTANTIATE_TEST_SUITE_P(Cuts, SyncVcfCut, ::testing::Values("UID:", "REV:"), [](const auto& test) {
    return std::string(test.param[0] == 'U' ? "BeforeUid" : "AfterUid");
});

TEST(SyncVdir, AUidOnTwoVcfsIsLeftAlone) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    const std::filesystem::path file = vcfOf(s.vdir.path(), uidOfCard(s.data.path(), "1"));
    // The copy carries card 1's UID with a different note. The sync cannot tell which .vcf is the
    // contact, so it fails and adds or removes no card.
    std::filesystem::copy_file(file, s.vdir / "copy.vcf");
    editVcf(s.vdir / "copy.vcf", "NOTE:", "NOTE:other");
    const SyncResult result = sync(s.data.path(), s.vdir.path());
    EXPECT_TRUE(result.failed);
    EXPECT_NE(result.report.find("have the same UID"), std::string::npos) << result.report;
    EXPECT_EQ(loadIndex(s.data.path()).count(), 5);
}

// Another program writing while the sync runs: what it wrote is kept, and the contact is left
// for the next sync, which sees both sides changed.
TEST(SyncMeanwhile, ACardSavedByAnotherCopyIsKept) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    editVcf(vcfOf(s.vdir.path(), uidOfCard(s.data.path(), "3")),
            "TEL;TYPE=home:", "TEL;TYPE=home:319-555-1111");
    SyncOptions options;
    options.startDate = std::string(test::kImportDate);
    // Runs inside the sync, after it has read both sides and before its writes, as the expected
    // report shows. The card edit it makes happens while the sync is running.
    options.afterReading = [&] {
        editCard(s.data.path(), 3, [](ContactRecord& r) { r.homePhone = "319-555-2222"; });
    };
    const SyncResult result = syncVdir(s.data.path(), s.vdir.path(), options);
    EXPECT_NE(result.report.find(
                  "card 3 was changed by another copy of the program while the sync ran; left for "
                  "the next sync"),
              std::string::npos)
        << result.report;
    EXPECT_EQ(readCardFile(s.data.path(), "3").homePhone, "319-555-2222");
    // The edit kept on the card meets the phone's earlier .vcf edit, so the next sync sees both
    // changed.
    EXPECT_EQ(sync(s.data.path(), s.vdir.path()).conflicts, 1);
}

TEST(SyncMeanwhile, AVcfWrittenByAnotherProgramIsNotWrittenOver) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    const std::filesystem::path file = vcfOf(s.vdir.path(), uidOfCard(s.data.path(), "3"));
    // The card is changed first, so this sync means to write card 3 out to its .vcf.
    editCard(s.data.path(), 3, [](ContactRecord& r) { r.homePhone = "319-555-2222"; });
    SyncOptions options;
    options.startDate = std::string(test::kImportDate);
    std::string theirs;
    options.afterReading = [&] {
        // As vdirsyncer writes: a new file renamed over the old one.
        editVcf(file, "TEL;TYPE=home:", "TEL;TYPE=home:319-555-1111");
        theirs = test::readBytes(file);
        // A temporary file renamed over the .vcf gives the vdir new content between the sync's
        // reading and its write.
        test::writeBytes(s.vdir / "theirs.tmp", theirs);
        std::filesystem::rename(s.vdir / "theirs.tmp", file);
    };
    const SyncResult result = syncVdir(s.data.path(), s.vdir.path(), options);
    EXPECT_NE(result.report.find("changed while the sync ran; card 3 left for the next sync"),
              std::string::npos)
        << result.report;
    EXPECT_EQ(test::readBytes(file), theirs);
    // The other program's .vcf is kept, and it meets the card edit as a conflict on the next run.
    EXPECT_EQ(sync(s.data.path(), s.vdir.path()).conflicts, 1);
}

// The states a sync killed between two writes leaves, and the next sync from each.
// An export run before the next sync gives the card a UID of its own: the card still takes the
// contact's.
class SyncKilledAdding : public ::testing::TestWithParam<bool> {};

TEST_P(SyncKilledAdding, ANewCardWhoseUidWasNotYetWrittenTakesItAgain) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    const std::string vcf =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zed;Al;;;\r\nTEL;TYPE=work:555-0100\r\n"
        "EMAIL:al@example.com\r\nUID:zed-1\r\nEND:VCARD\r\n";
    test::writeBytes(s.vdir / "zed-1.vcf", vcf);
    // The sync said it was adding the card, appended its row and card file, and was killed.
    std::string status = test::readBytes(s.data / std::string(kSyncStatusFileName));
    const ReadCard read = readCards(vcf, Format::VCard, test::kImportDate).cards.front();
    SyncStatusMap entries =
        parseSyncStatus(status, std::filesystem::canonical(s.vdir.path()).string());
    // Five entries confirm that the status from the first sync was read under the vdir's canonical
    // name.
    ASSERT_EQ(entries.size(), 5u);
    // Empty last hashes with the .vcf's hash pending is the mark a sync leaves while it adds that
    // .vcf as a new card.
    entries["zed-1"] = SyncStatus{"", "", vcfHash(read)};
    replaceFileLocked(s.data / std::string(kSyncStatusFileName),
                      formatSyncStatus(std::filesystem::canonical(s.vdir.path()).string(), entries),
                      IfMissing::Fail);
    RecordIndex index = loadIndex(s.data.path());
    // Only the index row and card file go in. No companion file is written, so card 6 has no UID
    // yet unless the export branch gives it one.
    appendIndexRow(s.data.path(), index, read.card->record);
    if (GetParam()) {
        // With the parameter true, readAllCards is called with its third argument true, which must
        // give card 6 a UID of its own, as the assertion after it checks.
        readAllCards(s.data.path(), nullptr, true);
        ASSERT_FALSE(uidOfCard(s.data.path(), "6").empty());
    }
    const SyncResult result = sync(s.data.path(), s.vdir.path());
    EXPECT_EQ(result.conflicts, 0) << result.report;
    // Six cards and six .vcf files: the half-done add is finished on card 6 and not repeated as a
    // card 7 or a second .vcf.
    EXPECT_EQ(loadIndex(s.data.path()).count(), 6) << result.report;
    EXPECT_EQ(countVcfs(s.vdir.path()), 6) << result.report;
    EXPECT_EQ(uidOfCard(s.data.path(), "6"), "zed-1");
    const std::vector<std::string> extras = readCompanion(s.data.path(), "6");
    EXPECT_NE(std::find(extras.begin(), extras.end(), "EMAIL:al@example.com"), extras.end());
    EXPECT_NE(sync(s.data.path(), s.vdir.path()).report.find("6 unchanged"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ExportBetween, SyncKilledAdding, ::testing::Bool());

TEST(SyncKilled, ACarryLeftHalfwayIsFinishedNotAConflict) {
    Sides s;
    sync(s.data.path(), s.vdir.path());
    const std::string uid = uidOfCard(s.data.path(), "4");
    const std::filesystem::path file = vcfOf(s.vdir.path(), uid);
    editVcf(file, "TEL;TYPE=work:", "TEL;TYPE=work:480-555-0000\r\nEMAIL:ramon@example.com");
    const std::string vdirName = std::filesystem::canonical(s.vdir.path()).string();
    const std::filesystem::path statusPath = s.data / std::string(kSyncStatusFileName);
    SyncStatusMap entries = parseSyncStatus(test::readBytes(statusPath), vdirName);
    const ReadCard read =
        readCards(test::readBytes(file), Format::VCard, test::kImportDate).cards.front();
    // Only the pending hash is set, with no starting card, which is the mark an earlier qcf-cards
    // left for a carry to the card.
    entries[uid].pending = vcfHash(read);
    replaceFileLocked(statusPath, formatSyncStatus(vdirName, entries), IfMissing::Fail);
    // The card file was written, the companion file not yet.
    editCard(s.data.path(), 4, [](ContactRecord& r) { r.businessPhone = "480-555-0000"; });
    const SyncResult result = sync(s.data.path(), s.vdir.path());
    EXPECT_EQ(result.conflicts, 0) << result.report;
    const std::vector<std::string> extras = readCompanion(s.data.path(), "4");
    EXPECT_NE(std::find(extras.begin(), extras.end(), "EMAIL:ramon@example.com"), extras.end())
        << result.report;
    // Finishing the carry clears the pending mark, so the next sync sees no carry to complete.
    EXPECT_EQ(parseSyncStatus(test::readBytes(statusPath), vdirName).at(uid).pending, "");
    EXPECT_NE(sync(s.data.path(), s.vdir.path()).report.find("5 unchanged"), std::string::npos);
}

TEST(SyncKilled, AVcfWrittenWhoseStatusWasNotIsNoConflict) {
    Sides s;
    const std::filesystem::path statusPath = s.data / std::string(kSyncStatusFileName);
    sync(s.data.path(), s.vdir.path());
    // The status from before card 1's edit is kept, then put back after the sync that wrote that
    // edit to the .vcf.
    const std::string before = test::readBytes(statusPath);
    editCard(s.data.path(), 1, [](ContactRecord& r) { r.city = "Boise"; });
    sync(s.data.path(), s.vdir.path());
    // The status as it was before that sync: the .vcf went out, its status did not.
    test::writeBytes(statusPath, before);
    const Files vdir = filesIn(s.vdir.path());
    // Both sides now differ from the status yet hold the same contact, so the sync records them
    // and writes no .vcf. The report counts the contact as unchanged.
    const SyncResult result = sync(s.data.path(), s.vdir.path());
    EXPECT_EQ(result.conflicts, 0) << result.report;
    EXPECT_EQ(filesIn(s.vdir.path()), vdir);
    EXPECT_NE(result.report.find("5 unchanged"), std::string::npos) << result.report;
}

// Card 4's .vcf changed (a number, an e-mail, a log entry), and a sync carrying it to the card
// killed after some of the carry's writes, with the status marked as that sync marks it.
struct KillMoment {
    const char* name;
    bool companionWritten;  // the carry's first write
    bool cardWritten;       // its card file and index row; only the log entry was still to come
};

// Listed in the order the carry writes: companion file, then card file and index row, with the log
// entry last, which none of these reach.
const KillMoment kKillMoments[] = {
    {"BeforeAnyWrite", false, false},
    {"AfterTheCompanionFile", true, false},
    {"AfterTheCardFile", true, true},
};

std::filesystem::path killCarry(const Sides& s, const KillMoment& moment) {
    sync(s.data.path(), s.vdir.path());
    const std::string uid = uidOfCard(s.data.path(), "4");
    const std::filesystem::path file = vcfOf(s.vdir.path(), uid);
    editVcf(file, "TEL;TYPE=work:", "TEL;TYPE=work:480-555-0000\r\nEMAIL:ramon@example.com");
    // Adds a log entry on the vCard side, which the killed carry never appends to the card.
    editVcf(file, "END:VCARD", "X-QCF-LOG:10/20/26 - 09:00: Order confirmed.\r\nEND:VCARD");
    const ReadCard read =
        readCards(test::readBytes(file), Format::VCard, test::kImportDate).cards.front();
    const std::string vdirName = std::filesystem::canonical(s.vdir.path()).string();
    const std::filesystem::path statusPath = s.data / std::string(kSyncStatusFileName);
    SyncStatusMap entries = parseSyncStatus(test::readBytes(statusPath), vdirName);
    CardData card = readAllCards(s.data.path())[3];
    SyncStatus& entry = entries[uid];
    entry.pending = vcfHash(read);
    // The hash of card 4 before any of the carry's writes: the card the carry began from.
    entry.pendingFrom = cardHash(card);
    // Must follow the line above. The second hash is of the same card with only the .vcf's extra
    // lines swapped in, which is how the card looks once the companion file is written.
    card.extras = read.card->extras;
    entry.pendingFromCompanion = cardHash(card);
    replaceFileLocked(statusPath, formatSyncStatus(vdirName, entries), IfMissing::Fail);
    const std::string companion = formatCompanion(read.card->extras);
    // AfterTheCardFile writes the record the carry makes together with the new companion in one
    // save. AfterTheCompanionFile replaces only the companion. BeforeAnyWrite leaves the card as
    // it began.
    if (moment.cardWritten) {
        const OpenedCard opened = openCard(s.data.path(), *loadIndex(s.data.path()).row(4));
        saveEditedCard(s.data.path(), 4, opened.version, {}, carriedOnto(opened.record, read),
                       CompanionEdit{readCompanionBytes(s.data.path(), "4"), companion});
    } else if (moment.companionWritten) {
        replaceFileLocked(s.data / companionFileName("4"), companion, IfMissing::Fail);
    }
    return file;
}

// The card file's files but the status, which a sync always writes again.
Files cardFiles(const std::filesystem::path& dir) {
    Files files = filesIn(dir);
    // Comparing what is left checks that the index, card files and companion files stay as they
    // were.
    files.erase(std::string(kSyncStatusFileName));
    return files;
}

class SyncKilledCarrying : public ::testing::TestWithParam<KillMoment> {};

TEST_P(SyncKilledCarrying, IsFinishedWhileTheCardIsAsTheCarryLeftIt) {
    Sides s;
    killCarry(s, GetParam());
    // Read after the kill, which never appends the .vcf's log entry, so finishing must add exactly
    // one.
    const std::size_t logSize = readAllCards(s.data.path())[3].log.size();
    const SyncResult result = sync(s.data.path(), s.vdir.path());
    EXPECT_EQ(result.conflicts, 0) << result.report;
    EXPECT_FALSE(result.failed) << result.report;
    const CardData card = readAllCards(s.data.path())[3];
    EXPECT_EQ(card.record.businessPhone, "480-555-0000");
    EXPECT_NE(std::find(card.extras.begin(), card.extras.end(), "EMAIL:ramon@example.com"),
              card.extras.end());
    ASSERT_EQ(card.log.size(), logSize + 1) << result.report;
    EXPECT_NE(card.log.back().firstLine.find("Order confirmed."), std::string::npos);
    EXPECT_NE(sync(s.data.path(), s.vdir.path()).report.find("5 unchanged"), std::string::npos);
}

TEST_P(SyncKilledCarrying, ACardEditedBeforeTheNextSyncIsAConflictAndKeepsTheEdit) {
    Sides s;
    const std::filesystem::path file = killCarry(s, GetParam());
    // Key 3's save of the card, between the killed sync and the next.
    editCard(s.data.path(), 4, [](ContactRecord& r) { r.remarks = "Call after six."; });
    const Files data = cardFiles(s.data.path());
    const std::string vcf = test::readBytes(file);
    // In both rounds the conflict is reported, the edit stays on the card and the .vcf stays as
    // the phone left it.
    for (int round = 0; round < 2; ++round) {
        const SyncResult result = sync(s.data.path(), s.vdir.path());
        EXPECT_EQ(result.conflicts, 1) << result.report;
        EXPECT_FALSE(result.failed) << result.report;
        EXPECT_NE(result.report.find("conflict: card 4 (Gutierrez, Ramon)"), std::string::npos)
            << result.report;
        EXPECT_EQ(cardFiles(s.data.path()), data);
        EXPECT_EQ(test::readBytes(file), vcf);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, SyncKilledCarrying, ::testing::ValuesIn(kKillMoments),
                         [](const auto& test) { return std::string(test.param.name); });

class SyncKilledCarryingSettled : public ::testing::TestWithParam<Prefer> {};

TEST_P(SyncKilledCarryingSettled, ByPreferEitherWay) {
    Sides s;
    // Uses the last moment, where only the log entry was still to come, plus a user's edit of the
    // remarks.
    const std::filesystem::path file = killCarry(s, kKillMoments[2]);
    editCard(s.data.path(), 4, [](ContactRecord& r) { r.remarks = "Call after six."; });
    const Files data = cardFiles(s.data.path());
    const std::string vcf = test::readBytes(file);
    const std::size_t logSize = readAllCards(s.data.path())[3].log.size();
    ASSERT_EQ(sync(s.data.path(), s.vdir.path()).conflicts, 1);
    const SyncResult settled = sync(s.data.path(), s.vdir.path(), GetParam());
    EXPECT_EQ(settled.conflicts, 0) << settled.report;
    EXPECT_FALSE(settled.failed) << settled.report;
    const CardData card = readAllCards(s.data.path())[3];
    if (GetParam() == Prefer::Cards) {
        EXPECT_EQ(cardFiles(s.data.path()), data);
        // --prefer cards sends the card as it now is: its remark reaches the .vcf, and the log
        // line the card never received leaves it.
        EXPECT_NE(test::readBytes(file).find("NOTE:Call after six."), std::string::npos);
        EXPECT_EQ(test::readBytes(file).find("Order confirmed."), std::string::npos);
    } else {
        EXPECT_EQ(test::readBytes(file), vcf);
        // --prefer vdir makes the .vcf's content the card's: the remark returns to the .vcf's
        // note, and its log entry is appended.
        EXPECT_EQ(card.record.remarks, "Quote sent; awaiting answer.");
        ASSERT_EQ(card.log.size(), logSize + 1);
        EXPECT_NE(card.log.back().firstLine.find("Order confirmed."), std::string::npos);
    }
    EXPECT_NE(sync(s.data.path(), s.vdir.path()).report.find("5 unchanged"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachWay, SyncKilledCarryingSettled,
                         ::testing::Values(Prefer::Cards, Prefer::Vdir), [](const auto& test) {
                             return std::string(test.param == Prefer::Cards ? "Cards" : "Vdir");
                         });

TEST(SyncStatusFile, ReadsBackAndIsForOneVdirOnly) {
    SyncStatusMap entries;
    entries["urn:uuid:1"] = {"0123456789abcdef", "fedcba9876543210", ""};
    // A UID holding a tab, a percent sign and spaces must survive formatting and parsing
    // unchanged.
    entries["a uid\twith % and blanks"] = {"0123456789abcdef", "", "00000000000000ff"};
    // An entry with all five hashes, a carry's starting card and its companion state included.
    entries["urn:uuid:2"] = {"0123456789abcdef", "fedcba9876543210", "00000000000000ff",
                             "0123456789abcdef", "00000000000000aa"};
    const std::string text = formatSyncStatus("/home/me/contacts", entries);
    EXPECT_EQ(parseSyncStatus(text, "/home/me/contacts"), entries);
    // A status written for one vdir reads as empty for any other vdir.
    EXPECT_TRUE(parseSyncStatus(text, "/home/me/other").empty());
    // A status cut short reads as no entries at all, not as the entries before the cut.
    EXPECT_TRUE(parseSyncStatus(text.substr(0, text.size() - 5), "/home/me/contacts").empty());
    EXPECT_TRUE(parseSyncStatus("", "/home/me/contacts").empty());
}

// An entry without a carry's starting card keeps the four cells an earlier qcf-cards writes and
// reads; one of those, a carry's mark included, still reads.
TEST(SyncStatusFile, KeepsTheEarlierFourCells) {
    // A header line with the vdir's name, then a UID and three tab-separated hashes on each line.
    // An empty pending hash still ends in its tab.
    const std::string earlier =
        "qcf-sync 1\t/home/me/contacts\n"
        "urn:uuid:1\t0123456789abcdef\tfedcba9876543210\t\n"
        "urn:uuid:2\t0123456789abcdef\tfedcba9876543210\t00000000000000ff\n";
    const SyncStatusMap entries = parseSyncStatus(earlier, "/home/me/contacts");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("urn:uuid:2"),
              (SyncStatus{"0123456789abcdef", "fedcba9876543210", "00000000000000ff"}));
    // Formatting the parsed entries gives back the same bytes, so entries without a starting card
    // keep the four-cell form.
    EXPECT_EQ(formatSyncStatus("/home/me/contacts", entries), earlier);
    // Five cells, or a starting card that is no hash, read as no status.
    EXPECT_TRUE(
        parseSyncStatus(earlier.substr(0, earlier.size() - 1) + "\tabc\n", "/home/me/contacts")
            .empty());
    EXPECT_TRUE(
        parseSyncStatus(earlier.substr(0, earlier.size() - 1) + "\tzz\t\n", "/home/me/contacts")
            .empty());
}

TEST(SyncStatusFile, VcfNamesKeepWhatVdirsyncerKeeps) {
    // The examples show the rules: a "urn:uuid:" prefix is dropped, '/' and ':' become '-', dots
    // stay, and a stem that would begin with a dot or be empty gets a leading 'c'.
    EXPECT_EQ(vcfFileStem("urn:uuid:8dbde5d3-638d-4ddf-a384-81fbe7cf7d98"),
              "8dbde5d3-638d-4ddf-a384-81fbe7cf7d98");
    EXPECT_EQ(vcfFileStem("abc/../x:y"), "abc-..-x-y");
    EXPECT_EQ(vcfFileStem(".hidden"), "c.hidden");
    EXPECT_EQ(vcfFileStem(""), "c");
}

}  // namespace
}  // namespace qcf::exchange
