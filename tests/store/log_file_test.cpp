#include "store/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "store/store_error.h"
#include "store/values.h"
#include "store_test_support.h"
#include "support/test_support.h"

namespace qcf {
namespace {

using test::ChildProcess;
using test::namesIn;
using test::readBytes;
using test::StoreFailure;
using test::storeFailureOf;
using test::TempDir;
using test::writeBytes;

const LogEntry kFirst{"03/14/94 - 09:05: Called about the order", "Wants it by Friday, 5 boxes"};
const LogEntry kSecond{"03/15/94 - 17:30: ", ""};
const std::string kFirstLine =
    "\"03/14/94 - 09:05: Called about the order\",\"Wants it by Friday, 5 boxes\"\r\n";
const std::string kSecondLine = "\"03/15/94 - 17:30: \",\"\"\r\n";

TEST(LogFileName, IsQcfrlNumberDat) {
    EXPECT_EQ(logFileName("1"), "QCFRL1.DAT");
    EXPECT_EQ(logFileName("750"), "QCFRL750.DAT");
    for (const char* damaged : {"", "../1", "1 ", "x", "1\x1A"}) {
        EXPECT_EQ(storeFailureOf([&] { logFileName(damaged); }).kind, StoreErrorKind::Damaged) << damaged;
    }
    EXPECT_EQ(storeFailureOf([&] { logFileName("1\x1A"); }).text,
              "Damaged index QCF.DAT: the record number \"1\\x1A\" names no card file");
}

TEST(AppendLogEntry, FirstEntryCreatesTheLogWithExactlyThatLine) {
    TempDir dir;
    appendLogEntry(dir.path(), "7", kFirst);
    EXPECT_EQ(readBytes(dir / "QCFRL7.DAT"), kFirstLine);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"QCFRL7.DAT"});
}

// Entries are only ever added at the end; what is there stays byte for byte.
TEST(AppendLogEntry, AddsAtTheEndAndReadsBackOldestFirst) {
    TempDir dir;
    const std::string handWritten = "first,entry\n";
    writeBytes(dir / "QCFRL2.DAT", handWritten);
    appendLogEntry(dir.path(), "2", kFirst);
    appendLogEntry(dir.path(), "2", kSecond);
    EXPECT_EQ(readBytes(dir / "QCFRL2.DAT"), handWritten + kFirstLine + kSecondLine);
    EXPECT_EQ(readLog(dir.path(), "2"), (std::vector<LogEntry>{{"first", "entry"}, kFirst, kSecond}));
}

TEST(AppendLogEntry, CharactersTheFormatCannotHoldAreReplaced) {
    TempDir dir;
    appendLogEntry(dir.path(), "1", LogEntry{"Said \"no\"", "two\r\nlines"});
    EXPECT_EQ(readLog(dir.path(), "1"), (std::vector<LogEntry>{{"Said 'no'", "two  lines"}}));
}

TEST(ReadLog, MissingLogIsNotFound) {
    TempDir dir;
    EXPECT_EQ(storeFailureOf([&] { readLog(dir.path(), "3"); }),
              (StoreFailure{StoreErrorKind::NotFound, "File not found"}));
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

struct LogReadCase {
    const char* name;
    std::string bytes;
    std::vector<LogEntry> entries;  // when it reads
    StoreFailure failure;           // when it does not
    std::vector<LogEntry> wholeBefore = {};  // the whole entries before the damage
};

class ReadLogTest : public ::testing::TestWithParam<LogReadCase> {};

TEST_P(ReadLogTest, ReadsEntriesInPairs) {
    TempDir dir;
    writeBytes(dir / "QCFRL4.DAT", GetParam().bytes);
    std::vector<LogEntry> entries;
    EXPECT_EQ(storeFailureOf([&] { entries = readLog(dir.path(), "4"); }), GetParam().failure);
    EXPECT_EQ(entries, GetParam().entries);

    // Read as far as it is whole: the same entries, or those before the damage and its text.
    const LogRead partial = readLogWhileWhole(dir.path(), "4");
    EXPECT_EQ(partial.entries, GetParam().failure.kind ? GetParam().wholeBefore : GetParam().entries);
    EXPECT_EQ(partial.damage, GetParam().failure.text);
}

const LogReadCase kLogReadCases[] = {
    {"Empty", "", {}, {}},
    {"OneEntry", kFirstLine, {kFirst}, {}},
    {"TwoEntries", kFirstLine + kSecondLine, {kFirst, kSecond}, {}},
    {"BareLfLineEnds", "\"a\",\"b\"\n\"c\",\"d\"\n", {{"a", "b"}, {"c", "d"}}, {}},
    {"FinalCtrlZ", kFirstLine + "\x1A", {kFirst}, {}},
    {"NoLineEndAtTheEnd", "\"a\",\"b\"", {{"a", "b"}}, {}},
    // An odd number of items: the second item of the last entry is missing.
    {"HalfAnEntry", kFirstLine + kSecondLine + "\"only the stamp\"\r\n", {},
     {StoreErrorKind::Damaged, "Input past end of file"}, {kFirst, kSecond}},
    {"EmptyLineAtTheEnd", kFirstLine + "\r\n", {}, {StoreErrorKind::Damaged, "Input past end of file"}, {kFirst}},
    {"OnlyHalfAnEntry", "\"only the stamp\"", {}, {StoreErrorKind::Damaged, "Input past end of file"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Files, ReadLogTest, ::testing::ValuesIn(kLogReadCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A full disk (here: the file size limit, with SIGXFSZ ignored as the program ignores it) in the
// middle of the line: the part that got in is taken back, so the log never ends in half a line.
TEST(AppendLogEntry, FailingPartWayLeavesTheLogAsItWas) {
    struct Case {
        const char* name;
        bool logExists;
    };
    for (const Case& c : {Case{"existing log", true}, Case{"first entry", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.logExists) writeBytes(dir / "QCFRL5.DAT", kFirstLine);
        const LogEntry longEntry{"03/16/94 - 08:00: " + std::string(200, 'x'), std::string(200, 'y')};
        const rlim_t limit = (c.logExists ? kFirstLine.size() : 0) + 40;

        ChildProcess child([&](const auto&) -> std::string {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(4);
            appendLogEntry(dir.path(), "5", longEntry);
            return "appended";
        });
        const auto outcome = child.finish();

        EXPECT_EQ(outcome.exitCode, ChildProcess::exitCodeOf(StoreErrorKind::Io)) << outcome.report;
        EXPECT_EQ(outcome.report, "Could not save QCFRL5.DAT: File too large");
        if (c.logExists) {
            EXPECT_EQ(readBytes(dir / "QCFRL5.DAT"), kFirstLine);
        } else {
            // As before the append: no log, so the card still has none.
            EXPECT_TRUE(namesIn(dir.path()).empty());
        }
    }
}

TEST(AppendLogEntry, ReadOnlyDirectoryIsAnIoErrorAndCreatesNothing) {
    TempDir dir;
    using std::filesystem::perms;
    std::filesystem::permissions(dir.path(), perms::owner_read | perms::owner_exec | perms::group_read |
                                                 perms::group_exec | perms::others_read | perms::others_exec);
    ChildProcess child([&](const auto&) -> std::string {
        // Root writes everywhere; the unprivileged user nobody does not.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(5);
        appendLogEntry(dir.path(), "6", kFirst);
        return "appended";
    });
    const auto outcome = child.finish();
    std::filesystem::permissions(dir.path(), perms::owner_all);
    if (outcome.exitCode == 5) GTEST_SKIP() << "running as root and cannot become an unprivileged user";

    EXPECT_EQ(outcome.exitCode, ChildProcess::exitCodeOf(StoreErrorKind::Io)) << outcome.report;
    EXPECT_EQ(outcome.report, "Cannot open QCFRL6.DAT: Permission denied");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// Another process holds the log's lock and appends its own line meanwhile: this append waits for
// it and lands after it, both lines whole.
TEST(AppendLogEntry, WaitsForAnotherWriterOfTheSameLog) {
    TempDir dir;
    const auto path = dir / "QCFRL8.DAT";
    writeBytes(path, "");
    ChildProcess child([&](const auto& notify) -> std::string {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return "no lock";
        notify();
        // Long enough that the parent is surely waiting on the lock; the outcome does not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (::write(fd, kFirstLine.data(), kFirstLine.size()) != static_cast<ssize_t>(kFirstLine.size())) {
            return "short write";
        }
        ::close(fd);
        return "appended";
    });
    ASSERT_TRUE(child.awaitNotice());

    appendLogEntry(dir.path(), "8", kSecond);
    EXPECT_EQ(child.finish().report, "appended");
    EXPECT_EQ(readBytes(path), kFirstLine + kSecondLine);
}

// Two processes appending at once: every entry of each is there, whole and in its own order.
TEST(AppendLogEntry, TwoProcessesAtOnceKeepEveryEntryWhole) {
    TempDir dir;
    constexpr int kEach = 100;
    auto writer = [&](const std::string& who) {
        return [&dir, who](const auto& notify) -> std::string {
            notify();
            for (int i = 0; i < kEach; ++i) {
                appendLogEntry(dir.path(), "9", LogEntry{who + std::to_string(i) + std::string(300, '-'), who});
            }
            return "done";
        };
    };
    ChildProcess a(writer("a"));
    ChildProcess b(writer("b"));
    ASSERT_TRUE(a.awaitNotice());
    ASSERT_TRUE(b.awaitNotice());
    EXPECT_EQ(a.finish().report, "done");
    EXPECT_EQ(b.finish().report, "done");

    const std::vector<LogEntry> entries = readLog(dir.path(), "9");
    ASSERT_EQ(entries.size(), 2u * kEach);
    int next[2] = {0, 0};
    for (const LogEntry& e : entries) {
        ASSERT_TRUE(e.secondLine == "a" || e.secondLine == "b") << e.secondLine;
        const int who = e.secondLine == "a" ? 0 : 1;
        EXPECT_EQ(e.firstLine, e.secondLine + std::to_string(next[who]) + std::string(300, '-'));
        ++next[who];
    }
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
}

}  // namespace
}  // namespace qcf
