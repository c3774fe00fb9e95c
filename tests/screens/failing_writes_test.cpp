// Saves that fail part-way, by the operating system's own means: a file-size limit, a data
// directory the user may not write, a directory where a file should be. Every kind of save (a
// new card, an edit, a log entry, a page kept in LPT1.PRN) must leave the files as they were and
// tell the user why: a fatal stop with the error's text for the index and card files, a notice
// for a log entry and a page.
//
// Each run is a child process, since the limit and the user id are per process.
#include <gtest/gtest.h>
#include <grp.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "card_fixtures.h"
#include "print/printer.h"
#include "store/store_test_support.h"

namespace qcf {
namespace {

namespace fs = std::filesystem;
using test::recordLine;

enum class Fault {
    FileSizeLimit,      // RLIMIT_FSIZE at `limit` bytes (plus the size of `limitAbove`, when set)
    ReadOnlyFiles,      // run as nobody: neither the directory nor the files may be written
    ReadOnlyDirectory,  // run as nobody: the files may be written, the directory may not
    DirectoryInPlace,   // `name` is a directory
};

struct Case {
    const char* what;
    Fault fault;
    std::string keys;
    // A fatal stop with this text; or, when empty, the program still running and showing
    // `notice` on its screen.
    std::string fatal;
    std::string notice = "";
    long limit = 0;
    std::string limitAbove = "";  // a file whose size the limit starts from
    std::string name = "";        // for DirectoryInPlace
    // A file the failed save may leave beside the old ones: a new card's file that no index row
    // lists, as a kill between its two writes leaves it (the next new card replaces it whole).
    std::map<std::string, std::string> unlisted = {};
};

// Card 1 without a log, card 2 with two log entries, and a page printed before. Card 1's long
// name makes the index longer than a new card's file, and a new index longer than card 2's file
// shown and saved again, so that one limit can fail the second file of a save after the first.
const std::string kLongName = "Longname-that-makes-the-index-long-enough";

std::map<std::string, std::string> startingFiles() {
    std::vector<std::string> card1 = test::plainCard(1);
    card1[0] = kLongName;
    std::vector<std::string> card2 = test::plainCard(2);
    card2[0] = "Smith", card2[1] = "Ann", card2[2] = "Acme";
    return {
        {"QCF.DAT", recordLine({"1", kLongName, "First1", "Co1"}) + recordLine({"2", "Smith", "Ann", "Acme"})},
        {"QCF1.DAT", recordLine(card1)},
        {"QCF2.DAT", recordLine(card2)},
        {"QCFRL2.DAT", recordLine({"03/01/26 - 09:01: call", "notes"}) + recordLine({"03/02/26 - 09:02: call", "more"})},
        {"LPT1.PRN", "an earlier page\r\n\f"},
    };
}

struct Outcome {
    int status = -1;  // -1: still running, waiting for a key
    std::string exitMessage;
    std::string screen;  // rows 1..24 of the last frame, one after the other
};

// Runs the program in a child with the fault in place.
Outcome runWithFault(const Case& c, const fs::path& parent, const fs::path& data) {
    const fs::path root = parent / "root";
    fs::create_directory(root);
    test::ChildProcess child([&](const std::function<void()>&) -> std::string {
        // As the program itself does: a write past the limit fails instead of killing it.
        std::signal(SIGXFSZ, SIG_IGN);
        if (c.fault == Fault::FileSizeLimit) {
            const long base = c.limitAbove.empty() ? 0 : static_cast<long>(fs::file_size(data / c.limitAbove));
            const rlim_t limit = static_cast<rlim_t>(base + c.limit);
            const rlimit rl{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return "setrlimit failed";
        }
        if (c.fault == Fault::ReadOnlyFiles || c.fault == Fault::ReadOnlyDirectory) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return "setuid failed";
        }
        ScriptedTerminal term;
        term.type(c.keys);
        Console con(term);
        FixedClock clock{DateTime{2026, 12, 12, 14, 30, 5}};
        test::RecordingLauncher launcher;
        // No device and no spooler: pages go to LPT1.PRN.
        SystemPrinter printer(data, parent / "no-device", (parent / "no-spooler").string());
        int status = -1;
        try {
            status = runProgram(AppEnvironment{con, clock, data, root, launcher, printer});
        } catch (const ScriptExhausted&) {
        }
        std::string screen;
        for (int r = 1; r <= Screen::kLastRow; ++r) screen += term.lastFrame().rowText(r);
        return std::to_string(status) + '\x1e' + con.exitMessage() + '\x1e' + screen;
    });
    const test::ChildProcess::Outcome done = child.finish();
    Outcome out;
    const auto first = done.report.find('\x1e');
    const auto second = done.report.find('\x1e', first + 1);
    if (done.exitCode != 0 || second == std::string::npos) {
        out.exitMessage = "the child broke: " + std::to_string(done.exitCode) + " " + done.report;
        return out;
    }
    out.status = std::stoi(done.report.substr(0, first));
    out.exitMessage = done.report.substr(first + 1, second - first - 1);
    out.screen = done.report.substr(second + 1);
    return out;
}

std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_directory() ? "(a directory)" : test::readBytes(entry.path());
    }
    return files;
}

void expectFilesKept(const Case& c) {
    SCOPED_TRACE(c.what);
    test::TempDir parent;
    const fs::path data = parent / "data";
    fs::create_directory(data);
    for (const auto& [name, bytes] : startingFiles()) test::writeBytes(data / name, bytes);
    if (c.fault == Fault::DirectoryInPlace) {
        fs::remove(data / c.name);
        fs::create_directory(data / c.name);
    }
    if (c.fault == Fault::ReadOnlyFiles || c.fault == Fault::ReadOnlyDirectory) {
        // Nobody may pass through to the files and read them; whether they may write them is
        // the case's choice. Root keeps the directory.
        fs::permissions(parent.path(), fs::perms(0755));
        fs::permissions(data, fs::perms(0755));
        for (const auto& entry : fs::directory_iterator(data)) {
            fs::permissions(entry.path(), fs::perms(c.fault == Fault::ReadOnlyFiles ? 0644 : 0666));
        }
    }
    auto before = filesIn(data);
    before.insert(c.unlisted.begin(), c.unlisted.end());

    const Outcome out = runWithFault(c, parent.path(), data);

    EXPECT_EQ(filesIn(data), before);
    if (!c.fatal.empty()) {
        EXPECT_EQ(out.status, 1) << out.exitMessage;
        EXPECT_EQ(out.exitMessage, c.fatal);
        EXPECT_NE(out.screen.find(c.fatal), std::string::npos) << out.screen;
        EXPECT_NE(out.screen.find("Hit any key to return to system"), std::string::npos);
    } else {
        EXPECT_EQ(out.status, -1) << out.exitMessage;
        EXPECT_NE(out.screen.find(c.notice), std::string::npos) << "want: " << c.notice;
    }
}

// Keys from the title screen to each save; each ends where the program tells of the failure.
const std::string kNewCard = "2Ada\rByron\rCalc\r";
// The edit form takes the fields in the order of the card: first name, last name, company,
// address, city, state, zip, three telephone numbers, the last contact date, the flag, the
// flag date, the remarks and the title.
const std::string kEditName = "32\rer\rZed\r" + std::string(13, '\r');
const std::string kEditRemarks = "32\rer" + std::string(13, '\r') + "Met again\r\r";
const std::string kLogEntryCard2 = "32\relfirst line\rsecond line\r";
const std::string kLogEntryCard1 = "31\relfirst line\rsecond line\r";
const std::string kPrintCard2 = "32\rpx";

std::string entryNotSaved(const std::string& why) { return " The entry was not saved: " + why + ". "; }
std::string notPrinted(const std::string& why) { return " Not printed: " + why + " "; }

TEST(FailingWrites, FileSizeLimit) {
    const std::string tooLarge = ": File too large";
    const Case cases[] = {
        {"new card", Fault::FileSizeLimit, kNewCard + "x", "Could not save QCF3.DAT" + tooLarge, "", 10},
        {"edit of a name", Fault::FileSizeLimit, kEditName + "x", "Could not save QCF.DAT" + tooLarge, "", 10},
        {"edit of the remarks", Fault::FileSizeLimit, kEditRemarks + "x", "Could not save QCF2.DAT" + tooLarge, "",
         10},
        // New card: its file (84 bytes) is written, then the index (over 100 bytes) fails; the
        // card file, which no row names, goes again.
        {"new card, the index after the card file", Fault::FileSizeLimit, kNewCard + "x",
         "Could not save QCF.DAT" + tooLarge, "", 100},
        // Edit: the index (under 100 bytes) is written, then card 2 with its placeholders (134) fails.
        {"edit of a name, the card file after the index", Fault::FileSizeLimit, kEditName + "x",
         "Could not save QCF2.DAT" + tooLarge, "", 100},
        {"log entry", Fault::FileSizeLimit, kLogEntryCard2, "", entryNotSaved("Could not save QCFRL2.DAT" + tooLarge),
         10, "QCFRL2.DAT"},
        {"first log entry", Fault::FileSizeLimit, kLogEntryCard1, "",
         entryNotSaved("Could not save QCFRL1.DAT" + tooLarge), 10},
        {"page", Fault::FileSizeLimit, kPrintCard2, "", notPrinted("Could not save LPT1.PRN" + tooLarge), 10,
         "LPT1.PRN"},
    };
    for (const Case& c : cases) expectFilesKept(c);
}

TEST(FailingWrites, ReadOnlyFilesAndDirectory) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    const std::string denied = ": Permission denied";
    const Case cases[] = {
        {"new card", Fault::ReadOnlyFiles, kNewCard + "x", "Cannot open QCF.DAT" + denied},
        {"edit of a name", Fault::ReadOnlyFiles, kEditName + "x", "Cannot open QCF.DAT" + denied},
        {"edit of the remarks", Fault::ReadOnlyFiles, kEditRemarks + "x", "Cannot open QCF.DAT" + denied},
        {"log entry", Fault::ReadOnlyFiles, kLogEntryCard2, "", entryNotSaved("Cannot open QCFRL2.DAT" + denied)},
        {"first log entry", Fault::ReadOnlyFiles, kLogEntryCard1, "", entryNotSaved("Cannot open QCFRL1.DAT" + denied)},
        {"page", Fault::ReadOnlyFiles, kPrintCard2, "", notPrinted("Cannot open LPT1.PRN" + denied)},
    };
    for (const Case& c : cases) expectFilesKept(c);
}

TEST(FailingWrites, ReadOnlyDirectoryOfWritableFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    // Files are saved whole by a new file renamed over the old one, which needs the directory.
    const std::string denied = ": Permission denied";
    const Case cases[] = {
        {"new card", Fault::ReadOnlyDirectory, kNewCard + "x", "Could not save QCF3.DAT" + denied},
        {"edit of a name", Fault::ReadOnlyDirectory, kEditName + "x", "Could not save QCF.DAT" + denied},
        {"edit of the remarks", Fault::ReadOnlyDirectory, kEditRemarks + "x", "Could not save QCF2.DAT" + denied},
        {"first log entry", Fault::ReadOnlyDirectory, kLogEntryCard1, "",
         entryNotSaved("Cannot open QCFRL1.DAT" + denied)},
    };
    for (const Case& c : cases) expectFilesKept(c);
}

TEST(FailingWrites, DirectoryWhereAFileShouldBe) {
    const std::string isDir = ": Is a directory";
    const Case cases[] = {
        {"new card", Fault::DirectoryInPlace, kNewCard + "x", "Cannot open QCF3.DAT" + isDir, "", 0, "", "QCF3.DAT"},
        {"first log entry", Fault::DirectoryInPlace, kLogEntryCard1, "",
         entryNotSaved("Cannot open QCFRL1.DAT" + isDir), 0, "", "QCFRL1.DAT"},
        {"page", Fault::DirectoryInPlace, kPrintCard2, "", notPrinted("Cannot open LPT1.PRN" + isDir), 0, "",
         "LPT1.PRN"},
    };
    for (const Case& c : cases) expectFilesKept(c);
}

}  // namespace
}  // namespace qcf
