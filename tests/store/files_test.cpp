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
#include <set>
#include <string>
#include <thread>

#include "store/record_index.h"
#include "store/store_error.h"
#include "support/test_support.h"

namespace qcf {
namespace {

using test::readBytes;
using test::storeErrorOf;
using test::TempDir;
using test::writeBytes;

std::set<std::string> namesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// A second process, for what only another process can show: locks and per-process limits.
// The child reports through a pipe; all checking happens in the parent.
class ChildProcess {
public:
    // body runs in the child; it may call notify() once to wake awaitNotice() in the parent.
    // What it returns (or the text of what it throws) is the child's report.
    explicit ChildProcess(const std::function<std::string(const std::function<void()>& notify)>& body) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(fds[0]);
            const int out = fds[1];
            auto send = [out](const std::string& text) {
                return ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            };
            int code = 0;
            std::string report;
            try {
                report = body([&] {
                    if (!send("!")) ::_exit(3);
                });
            } catch (const std::exception& e) {
                code = 1;
                report = e.what();
            }
            if (!send(report)) ::_exit(3);
            // No destructors, no test framework teardown: the parent owns those.
            ::_exit(code);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~ChildProcess() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Blocks until the child has called notify(); false when it ended without doing so.
    bool awaitNotice() {
        char c = 0;
        ssize_t got;
        do {
            got = ::read(fd_, &c, 1);
        } while (got < 0 && errno == EINTR);
        return got == 1 && c == '!';
    }

    struct Outcome {
        int exitCode;  // 0 body returned, 1 it threw, other: the child broke
        std::string report;
    };
    Outcome finish() {
        std::string report;
        char buffer[256];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            report.append(buffer, static_cast<std::size_t>(got));
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), report};
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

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
    EXPECT_EQ(storeErrorOf([&] { readFileLocked(dir / "QCF.DAT"); }), "File not found");
    EXPECT_EQ(storeErrorOf([&] { readFileLocked(dir / "plain" / "QCF.DAT"); }),
              "Cannot open QCF.DAT: Not a directory");
}

TEST(ReadFileLocked, UnreadableFileSaysPermissionDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    writeBytes(dir / "QCF.DAT", kOneRow);
    std::filesystem::permissions(dir / "QCF.DAT", std::filesystem::perms::none);
    EXPECT_EQ(storeErrorOf([&] { readFileLocked(dir / "QCF.DAT"); }), "Cannot open QCF.DAT: Permission denied");
}

TEST(ExclusiveFileLock, CreatesAMissingFileEmpty) {
    TempDir dir;
    ExclusiveFileLock lock(dir / "QCF3.DAT");
    EXPECT_EQ(lock.read(), "");
    EXPECT_EQ(readBytes(dir / "QCF3.DAT"), "");
}

TEST(ExclusiveFileLock, MissingDirectorySaysWhy) {
    TempDir dir;
    EXPECT_EQ(storeErrorOf([&] { ExclusiveFileLock lock(dir / "gone" / "QCF.DAT"); }),
              "Cannot open QCF.DAT: No such file or directory");
}

TEST(ExclusiveFileLock, ReadAfterReplaceSeesTheNewContents) {
    TempDir dir;
    writeBytes(dir / "QCF.DAT", kOneRow);
    ExclusiveFileLock lock(dir / "QCF.DAT");
    EXPECT_EQ(lock.read(), kOneRow);
    lock.replace(kTwoRows);
    EXPECT_EQ(lock.read(), kTwoRows);
    lock.replace("");
    EXPECT_EQ(readBytes(dir / "QCF.DAT"), "");
}

// True when another open of the file could take a shared lock now.
bool othersCouldRead(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

TEST(ExclusiveFileLock, ShutsOthersOutUntilItEndsAlsoAfterReplace) {
    TempDir dir;
    const auto path = dir / "QCF.DAT";
    writeBytes(path, kOneRow);
    {
        ExclusiveFileLock lock(path);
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

    replaceFileLocked(path, kTwoRows);
    EXPECT_EQ(readBytes(path), kTwoRows);
    EXPECT_EQ(std::filesystem::status(path).permissions(), mode);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"QCF.DAT"});
}

// The disk fills (here: the file size limit) in the middle of a save.
TEST(ReplaceFileLocked, FailingPartWayKeepsTheOldFile) {
    TempDir dir;
    const auto path = dir / "QCF.DAT";
    writeBytes(path, kOneRow);

    ChildProcess child([&](const auto&) -> std::string {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
        replaceFileLocked(path, std::string(100000, 'x'));
        return "saved";
    });
    const auto outcome = child.finish();

    EXPECT_EQ(outcome.exitCode, 1) << outcome.report;
    EXPECT_EQ(outcome.report, "Could not save QCF.DAT: File too large");
    EXPECT_EQ(readBytes(path), kOneRow);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"QCF.DAT"});
}

// Another process holds the index's write lock, then replaces the file and lets go.
ChildProcess holdIndexThenReplace(const std::filesystem::path& path, const std::string& bytes) {
    return ChildProcess([path, bytes](const auto& notify) -> std::string {
        ExclusiveFileLock lock(path);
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

}  // namespace
}  // namespace qcf
