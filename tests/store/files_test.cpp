#include "store/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "store/record_index.h"
#include "store/store_error.h"
#include "store_test_support.h"
#include "support/test_support.h"

namespace qcf {
namespace {

using test::readBytes;
using test::storeErrorOf;
using test::TempDir;
using test::writeBytes;
using test::ChildProcess;
using test::namesIn;
using test::StoreFailure;
using test::storeFailureOf;

const std::string kOneRow = "\"1\",\"Old\",\"Row\",\"Co\"\r\n";
const std::string kTwoRows = "\"1\",\"Old\",\"Row\",\"Co\"\r\n\"2\",\"New\",\"Row\",\"Co\"\r\n";

TEST(ReadFileLocked, ReadsTheWholeFile) {
    TempDir dir;
    const std::string bytes = std::string(200000, 'a') + "\r\nend";
    writeBytes(dir / "QCF1.DAT", bytes);
    EXPECT_EQ(readFileLocked(dir / "QCF1.DAT"), bytes);
}

TEST(ReadFileLocked, OpenFailuresSayWhy) {
    TempDir dir;
    writeBytes(dir / "plain", "x");
    EXPECT_EQ(storeFailureOf([&] { readFileLocked(dir / "QCF.DAT"); }),
              (StoreFailure{StoreErrorKind::NotFound, "File not found"}));
    EXPECT_EQ(storeFailureOf([&] { readFileLocked(dir / "plain" / "QCF.DAT"); }),
              (StoreFailure{StoreErrorKind::Io, "Cannot open QCF.DAT: Not a directory"}));
}

TEST(ReadFileLocked, UnreadableFileSaysPermissionDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    writeBytes(dir / "QCF.DAT", kOneRow);
    std::filesystem::permissions(dir / "QCF.DAT", std::filesystem::perms::none);
    EXPECT_EQ(storeErrorOf([&] { readFileLocked(dir / "QCF.DAT"); }), "Cannot open QCF.DAT: Permission denied");
}

// True when another open of the file could take a shared lock now.
bool othersCouldRead(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// A missing file is never made empty only to be locked: a kill then would leave a card file
// that cannot be read. It comes into being whole, by the rename.
TEST(ExclusiveFileLock, MakesAMissingFileOnlyWhole) {
    TempDir dir;
    ExclusiveFileLock lock(dir / "QCF3.DAT", IfMissing::Create);
    EXPECT_EQ(lock.read(), "");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{});
    lock.replace(kOneRow);
    EXPECT_EQ(readBytes(dir / "QCF3.DAT"), kOneRow);
    EXPECT_EQ(lock.read(), kOneRow);
    EXPECT_FALSE(othersCouldRead(dir / "QCF3.DAT"));
}

// Another writer made the file between this lock and its save: its file is replaced under its
// lock, never renamed over unseen.
TEST(ExclusiveFileLock, AMissingFileMadeMeanwhileIsReplacedUnderItsLock) {
    TempDir dir;
    ExclusiveFileLock lock(dir / "QCF3.DAT", IfMissing::Create);
    writeBytes(dir / "QCF3.DAT", kTwoRows);
    lock.replace(kOneRow);
    EXPECT_EQ(readBytes(dir / "QCF3.DAT"), kOneRow);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"QCF3.DAT"});
}

TEST(ExclusiveFileLock, MissingDirectorySaysWhy) {
    TempDir dir;
    EXPECT_EQ(storeErrorOf([&] { ExclusiveFileLock lock(dir / "gone" / "QCF.DAT", IfMissing::Create); }),
              "Cannot open QCF.DAT: No such file or directory");
}

TEST(ExclusiveFileLock, ReadAfterReplaceSeesTheNewContents) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", kOneRow);
    ExclusiveFileLock lock(dir / "QCF.DAT", IfMissing::Fail);
    EXPECT_EQ(lock.read(), kOneRow);
    lock.replace(kTwoRows);
    EXPECT_EQ(lock.read(), kTwoRows);
    lock.replace("");
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), "");
}

TEST(ExclusiveFileLock, ShutsOthersOutUntilItEndsAlsoAfterReplace) {
    TempDir dir;
    const auto path = dir / "QCF.DAT";
    writeBytes(path, kOneRow);
    {
        ExclusiveFileLock lock(path, IfMissing::Fail);
        EXPECT_FALSE(othersCouldRead(path));
        lock.replace(kTwoRows);
        EXPECT_FALSE(othersCouldRead(path));
    }
    EXPECT_TRUE(othersCouldRead(path));
}

TEST(ReplaceFileLocked, KeepsPermissionsAndLeavesNoTemporary) {
    TempDir dir;
    const auto path = dir / "QCF.DAT";
    writeBytes(path, kOneRow);
    using std::filesystem::perms;
    const perms mode = perms::owner_read | perms::owner_write | perms::group_read;
    std::filesystem::permissions(path, mode);

    replaceFileLocked(path, kTwoRows, IfMissing::Fail);
    EXPECT_EQ(readBytes(path), kTwoRows);
    EXPECT_EQ(std::filesystem::status(path).permissions(), mode);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"QCF.DAT"});
}

// A file size limit in a child process: the disk fills in the middle of a save. SIGXFSZ is
// ignored there, as the program ignores it, so the write fails with an error instead.
ChildProcess::Outcome underSizeLimit(rlim_t bytes, const std::function<void()>& save) {
    ChildProcess child([&](const auto&) -> std::string {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
        save();
        return "saved";
    });
    return child.finish();
}

TEST(ReplaceFileLocked, FailingPartWayKeepsTheOldFileAndRemovesTheTemporary) {
    TempDir dir;
    const auto path = dir / "QCF.DAT";
    writeBytes(path, kOneRow);

    const auto outcome = underSizeLimit(4096, [&] { replaceFileLocked(path, std::string(100000, 'x'), IfMissing::Fail); });

    EXPECT_EQ(outcome.exitCode, ChildProcess::exitCodeOf(StoreErrorKind::Io)) << outcome.report;
    EXPECT_EQ(outcome.report, "Could not save QCF.DAT: File too large");
    EXPECT_EQ(readBytes(path), kOneRow);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"QCF.DAT"});
}

// Runs `body` in a child that cannot override file permissions: as this user, or, for root,
// as the unprivileged user nobody. Returns std::nullopt when the child could not drop root.
std::optional<ChildProcess::Outcome> withoutPrivileges(const std::function<void()>& body) {
    ChildProcess child([&](const auto&) -> std::string {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(5);
        body();
        return "saved";
    });
    ChildProcess::Outcome outcome = child.finish();
    if (outcome.exitCode == 5) return std::nullopt;
    return outcome;
}

// A directory where no file may be made: no temporary, so no save, and the old file stays.
TEST(ReplaceFileLocked, ReadOnlyDirectoryKeepsTheOldFile) {
    TempDir dir;
    const auto path = dir / "QCF.DAT";
    writeBytes(path, kOneRow);
    using std::filesystem::perms;
    std::filesystem::permissions(path, perms::all & ~perms::others_exec & ~perms::group_exec & ~perms::owner_exec);
    std::filesystem::permissions(dir.path(), perms::owner_read | perms::owner_exec | perms::group_read |
                                                 perms::group_exec | perms::others_read | perms::others_exec);

    const auto outcome = withoutPrivileges([&] { replaceFileLocked(path, kTwoRows, IfMissing::Fail); });
    std::filesystem::permissions(dir.path(), perms::owner_all);
    if (!outcome) GTEST_SKIP() << "running as root and cannot become an unprivileged user";

    EXPECT_EQ(outcome->exitCode, ChildProcess::exitCodeOf(StoreErrorKind::Io)) << outcome->report;
    EXPECT_EQ(outcome->report, "Could not save QCF.DAT: Permission denied");
    EXPECT_EQ(readBytes(path), kOneRow);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"QCF.DAT"});
}

// The data files may be links to files kept elsewhere: saving goes through the link.
TEST(ReplaceFileLocked, SavesThroughSymbolicLinks) {
    TempDir dir;
    std::filesystem::create_directories(dir / "shared");
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directories(dir / "other");
    writeBytes(dir / "shared" / "cards.dat", kOneRow);
    // A relative link to a link: both must stay links, and the file at the end gets the bytes.
    std::filesystem::create_symlink("../shared/cards.dat", dir / "other" / "link.dat");
    std::filesystem::create_symlink("../other/link.dat", dir / "data" / "QCF.DAT");

    replaceFileLocked(dir / "data" / "QCF.DAT", kTwoRows, IfMissing::Fail);

    EXPECT_TRUE(std::filesystem::is_symlink(dir / "data" / "QCF.DAT"));
    EXPECT_EQ(std::filesystem::read_symlink(dir / "data" / "QCF.DAT"), "../other/link.dat");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "other" / "link.dat"));
    EXPECT_EQ(readBytes(dir / "shared" / "cards.dat"), kTwoRows);
    EXPECT_EQ(namesIn(dir / "shared"), std::set<std::string>{"cards.dat"});
    EXPECT_EQ(namesIn(dir / "data"), std::set<std::string>{"QCF.DAT"});
    EXPECT_EQ(namesIn(dir / "other"), std::set<std::string>{"link.dat"});
}

TEST(ReplaceFileLocked, FailedSaveThroughALinkLeavesNoTemporaryBesideTheTarget) {
    TempDir dir;
    std::filesystem::create_directories(dir / "shared");
    writeBytes(dir / "shared" / "QCF.DAT", kOneRow);
    std::filesystem::create_symlink(dir / "shared" / "QCF.DAT", dir / "QCF.DAT");

    const auto outcome =
        underSizeLimit(4096, [&] { replaceFileLocked(dir / "QCF.DAT", std::string(100000, 'x'), IfMissing::Fail); });

    EXPECT_EQ(outcome.exitCode, ChildProcess::exitCodeOf(StoreErrorKind::Io)) << outcome.report;
    EXPECT_EQ(outcome.report, "Could not save QCF.DAT: File too large");
    EXPECT_EQ(readBytes(dir / "shared" / "QCF.DAT"), kOneRow);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "QCF.DAT"));
    EXPECT_EQ(namesIn(dir / "shared"), std::set<std::string>{"QCF.DAT"});
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"QCF.DAT", "shared"}));
}

struct OpenFailureCase {
    const char* name;
    std::function<void(const std::filesystem::path& dir)> action;
    std::optional<StoreErrorKind> kind;  // none: it succeeds
    const char* text;
    std::set<std::string> namesAfter;  // the directory holds "plain" (a file) beforehand
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

// Each failure carries its kind, and a writer that must not create its file creates nothing.
TEST_P(OpenFailureTest, SaysWhatKindAndCreatesNothing) {
    TempDir dir;
    writeBytes(dir / "plain", "x");
    EXPECT_EQ(storeFailureOf([&] { GetParam().action(dir.path()); }), (StoreFailure{GetParam().kind, GetParam().text}));
    EXPECT_EQ(namesIn(dir.path()), GetParam().namesAfter);
    EXPECT_EQ(readBytes(dir / "plain"), "x");
}

const OpenFailureCase kOpenFailureCases[] = {
    {"LockMissingWithoutCreating", [](const auto& dir) { ExclusiveFileLock lock(dir / "QCF.DAT", IfMissing::Fail); },
     StoreErrorKind::NotFound, "File not found", {"plain"}},
    {"ReplaceMissingWithoutCreating",
     [](const auto& dir) { replaceFileLocked(dir / "QCF.DAT", kOneRow, IfMissing::Fail); },
     StoreErrorKind::NotFound, "File not found", {"plain"}},
    {"ReplaceMissingCreating", [](const auto& dir) { replaceFileLocked(dir / "QCF.DAT", kOneRow, IfMissing::Create); },
     std::nullopt, "", {"plain", "QCF.DAT"}},
    {"ReplaceADirectory",
     [](const auto& dir) {
         std::filesystem::create_directory(dir / "QCF.DAT");
         replaceFileLocked(dir / "QCF.DAT", kOneRow, IfMissing::Create);
     },
     StoreErrorKind::Io, "Cannot open QCF.DAT: Is a directory", {"plain", "QCF.DAT"}},
    // A link to nowhere is a missing file too: the index behind it is not made anew.
    {"ReplaceThroughADanglingLinkWithoutCreating",
     [](const auto& dir) {
         std::filesystem::create_symlink(dir / "gone.dat", dir / "QCF.DAT");
         replaceFileLocked(dir / "QCF.DAT", kOneRow, IfMissing::Fail);
     },
     StoreErrorKind::NotFound, "File not found", {"plain", "QCF.DAT"}},
    {"AppendBelowAFile", [](const auto& dir) { appendFileLocked(dir / "plain" / "QCFRL1.DAT", "line\r\n"); },
     StoreErrorKind::Io, "Cannot open QCFRL1.DAT: Not a directory", {"plain"}},
};

INSTANTIATE_TEST_SUITE_P(Files, OpenFailureTest, ::testing::ValuesIn(kOpenFailureCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Another process holds the index's write lock, then replaces the file and lets go.
ChildProcess holdIndexThenReplace(const std::filesystem::path& path, const std::string& bytes) {
    return ChildProcess([path, bytes](const auto& notify) -> std::string {
        ExclusiveFileLock lock(path, IfMissing::Fail);
        notify();
        // Long enough that the parent is surely waiting on the lock; the outcome does not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock.replace(bytes);
        return "replaced";
    });
}

TEST(FileLocks, ReaderWaitsForTheWriter) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", kOneRow);
    ChildProcess child = holdIndexThenReplace(dir / "QCF.DAT", kTwoRows);
    ASSERT_TRUE(child.awaitNotice());

    const RecordIndex index = loadIndex(dir.path());
    EXPECT_EQ(index.count(), 2);
    EXPECT_EQ(child.finish().report, "replaced");
}

TEST(FileLocks, WriterWaitsForTheWriter) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", kOneRow);
    ChildProcess child = holdIndexThenReplace(dir / "QCF.DAT", kTwoRows);
    ASSERT_TRUE(child.awaitNotice());

    RecordIndex index;
    EXPECT_EQ(appendIndexRow(dir.path(), index, "Third", "", ""), 3);
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), kTwoRows + "\"3\",\"Third\",\"\",\"\"\r\n");
    EXPECT_EQ(child.finish().report, "replaced");
}

// A FIFO or a device in a data file's place would block the open or the write for ever, with
// no key to get out: every kind of access refuses it at once, by name, and writes nothing.
TEST(NonRegularFiles, AreRefusedWithoutWaitingAndNothingIsWritten) {
    struct Access {
        const char* what;
        std::function<void(const std::filesystem::path&)> use;
    };
    const Access accesses[] = {
        {"read", [](const auto& p) { readFileLocked(p); }},
        {"shared lock", [](const auto& p) { SharedFileLock lock(p); }},
        {"replace", [](const auto& p) { replaceFileLocked(p, kOneRow, IfMissing::Create); }},
        {"append", [](const auto& p) { appendFileLocked(p, kOneRow); }},
    };
    for (const Access& a : accesses) {
        SCOPED_TRACE(a.what);
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir / "QCFRL1.DAT").c_str(), 0600), 0);
        EXPECT_EQ(storeFailureOf([&] { a.use(dir / "QCFRL1.DAT"); }),
                  (StoreFailure{StoreErrorKind::Io, "Cannot open QCFRL1.DAT: Not a regular file"}));
        EXPECT_EQ(std::filesystem::status(dir / "QCFRL1.DAT").type(), std::filesystem::file_type::fifo);
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"QCFRL1.DAT"});
        // A link to a device is no better than the device.
        std::filesystem::create_symlink("/dev/zero", dir / "QCF2.DAT");
        EXPECT_EQ(storeFailureOf([&] { a.use(dir / "QCF2.DAT"); }),
                  (StoreFailure{StoreErrorKind::Io, "Cannot open QCF2.DAT: Not a regular file"}));
    }
}

// A save killed before its rename leaves its hidden temporary. The next clean-up removes the
// ones no writer holds, and never one that a live writer is still filling.
TEST(StaleTemporaries, OnlyLeftOversAreRemoved) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", kOneRow);
    const std::set<std::string> leftOvers = {".QCF.DAT.a1B2c3", ".QCF12.DAT.zzzzzz", ".QCFRL3.DAT.000000"};
    for (const std::string& name : leftOvers) writeBytes(dir / name, "half");
    // Not ours, or not a temporary's name: kept.
    const std::set<std::string> others = {".hidden", ".QCF.DAT.toolong", "QCF.DAT.a1b2c3", ".notes.DAT.abcdef"};
    for (const std::string& name : others) writeBytes(dir / name, "x");
    std::filesystem::create_directory(dir / ".QCF9.DAT.dirdir");

    // A live writer holds its temporary's lock while it writes (flock locks belong to the open
    // file, so this one shuts out the clean-up's own open as another process's would).
    const int writer = ::open((dir / ".QCF5.DAT.inwork").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    EXPECT_EQ(removeStaleTemporaries(dir.path()), 3);
    std::set<std::string> expected = others;
    expected.insert({"QCF.DAT", ".QCF9.DAT.dirdir", ".QCF5.DAT.inwork"});
    EXPECT_EQ(namesIn(dir.path()), expected);
    ::close(writer);
    EXPECT_EQ(removeStaleTemporaries(dir.path()), 1);
}

// Every save removes its own temporary, also when it fails; and a save that finds a
// clean-up in progress still saves.
TEST(StaleTemporaries, ASaveAndACleanUpTogetherLoseNothing) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", kOneRow);
    ChildProcess cleaner([&](const auto& notify) -> std::string {
        notify();
        for (int i = 0; i < 2000; ++i) removeStaleTemporaries(dir.path());
        return "cleaned";
    });
    ASSERT_TRUE(cleaner.awaitNotice());
    for (int i = 0; i < 300; ++i) {
        const std::string bytes = i % 2 ? kOneRow : kTwoRows;
        replaceFileLocked(dir / "QCF.DAT", bytes, IfMissing::Fail);
        ASSERT_EQ(readBytes(dir / "QCF.DAT"), bytes) << i;
    }
    EXPECT_EQ(cleaner.finish().report, "cleaned");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"QCF.DAT"});
}

}  // namespace
}  // namespace qcf
