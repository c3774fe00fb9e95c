// Damaged data files: each gives the program's own error (a fatal stop with its text) or its
// own choice (a notice, or the bytes shown as they are), never a crash, never a change to a data
// file, and never a read or a write outside the data directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "card_fixtures.h"

namespace qcf {
namespace {

namespace fs = std::filesystem;
using test::recordLine;

using Files = std::map<std::string, std::string>;

// Card 1 (Last1) and card 2 (Smith, Ann of Acme), each with its card file.
std::string indexRow2(std::string_view number = "2", std::string_view last = "Smith",
                      std::string_view first = "Ann", std::string_view company = "Acme") {
    return recordLine({std::string(number), std::string(last), std::string(first), std::string(company)});
}

std::vector<std::string> card2() {
    std::vector<std::string> card = test::plainCard(2);
    card[0] = "Smith", card[1] = "Ann", card[2] = "Acme";
    return card;
}

Files twoCards() {
    return {{"QCF.DAT", test::indexOf(1) + indexRow2()},
            {"QCF1.DAT", recordLine(test::plainCard(1))},
            {"QCF2.DAT", recordLine(card2())}};
}

Files with(Files files, const std::string& name, std::optional<std::string> bytes) {
    if (bytes) {
        files[name] = *bytes;
    } else {
        files.erase(name);
    }
    return files;
}

std::string logLine(int n) {
    return recordLine({"03/01/26 - 09:0" + std::to_string(n) + ": call " + std::to_string(n), "notes " + std::to_string(n)});
}

// Keys from the title screen.
constexpr const char* kBrowseToCard2 = "32\r";
constexpr const char* kViewLogOfCard2 = "1lsmith\rv2\rmy";
constexpr const char* kPrintCard2 = "32\rpx";

// All cells of rows 1..24 as one text, code page 437 bytes.
std::string screenText(const Screen& s) {
    std::string all;
    for (int r = 1; r <= Screen::kLastRow; ++r) all += s.rowText(r);
    return all;
}

bool rowsUntouched(const Screen& s) {
    for (int c = 1; c <= Screen::kCols; ++c) {
        if (!(s.at(Screen::kRows, c) == Cell{})) return false;
    }
    return true;
}

// Everything the file system reports in one directory, by entry name.
class DirectoryWatch {
public:
    explicit DirectoryWatch(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_ALL_EVENTS) < 0) {
            throw std::runtime_error("inotify failed");
        }
    }
    ~DirectoryWatch() { ::close(fd_); }
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // The names that had something happen to them since the watch began (the directory
    // itself as "").
    std::vector<std::string> touched() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) break;
            for (char* p = buffer; p < buffer + got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                names.emplace_back(e->len > 0 ? e->name : "");
                p += sizeof(inotify_event) + e->len;
            }
        }
        return names;
    }

private:
    int fd_;
};

struct Case {
    const char* name;
    Files files;
    std::string keys;
    // A fatal stop with this text, or, when empty, the program still running with `shows`
    // somewhere on its last screen.
    std::string fatal;
    std::string shows = "";
};

struct Outcome {
    bool ended = false;  // the program ended (else it waits for a key)
    int status = 0;
    std::string exitMessage;
    Screen last;
    bool row25Untouched = true;
    std::vector<std::string> outside;  // what happened beside the data directory
    std::vector<std::string> changed;  // data files that are not as they were
};

// Runs the program over `files` in a data directory that has a sibling bait file and an empty
// desk directory, all in one parent directory that is watched.
Outcome run(const Files& files, const std::string& keys) {
    test::TempDir parent;
    const fs::path data = parent / "data";
    const fs::path root = parent / "root";
    fs::create_directory(data);
    fs::create_directory(root);
    // Where a record number with a path in it would lead: data/QCF/../../x.DAT.
    fs::create_directory(data / "QCF");
    test::writeBytes(parent / "x.DAT", recordLine(test::plainCard(9)));
    for (const auto& [name, bytes] : files) test::writeBytes(data / name, bytes);

    ScriptedTerminal term;
    term.type(keys);
    Console con(term);
    FixedClock clock{DateTime{2026, 12, 12, 14, 30, 5}};
    test::RecordingLauncher launcher;
    test::RecordingPrinter printer;

    Outcome out;
    const fs::path cwd = fs::current_path();
    {
        DirectoryWatch watch(parent.path());
        try {
            out.status = runProgram(AppEnvironment{con, clock, data, root, launcher, printer});
            out.ended = true;
        } catch (const ScriptExhausted&) {
            // Still running, waiting for a key.
        }
        for (const std::string& name : watch.touched()) {
            // The data directory itself is opened to make its new names last.
            if (name != "data") out.outside.push_back(name.empty() ? "(the parent)" : name);
        }
    }
    fs::current_path(cwd);
    out.exitMessage = con.exitMessage();
    out.last = term.lastFrame();
    for (const Screen& frame : term.frames()) out.row25Untouched = out.row25Untouched && rowsUntouched(frame);
    for (const auto& [name, bytes] : files) {
        if (!fs::exists(data / name) || test::readBytes(data / name) != bytes) out.changed.push_back(name);
    }
    for (const auto& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (name != "QCF" && !files.count(name)) out.changed.push_back(name + " (new)");
    }
    if (!fs::is_empty(data / "QCF")) out.changed.push_back("QCF/ (written into)");
    return out;
}

void expectOutcome(const Case& c) {
    SCOPED_TRACE(c.name);
    const Outcome out = run(c.files, c.keys);
    EXPECT_TRUE(out.row25Untouched);
    EXPECT_EQ(out.outside, std::vector<std::string>{});
    EXPECT_EQ(out.changed, std::vector<std::string>{});
    if (!c.fatal.empty()) {
        EXPECT_TRUE(out.ended);
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.exitMessage, c.fatal);
        const std::string shown = screenText(out.last);
        EXPECT_NE(shown.find("Hit any key to return to system"), std::string::npos);
        // The text is on the screen (wrapped at column 80 when it is long).
        EXPECT_NE(shown.find(c.fatal.substr(0, 60)), std::string::npos) << test::utf8Row(out.last, 22);
    } else {
        EXPECT_FALSE(out.ended) << out.exitMessage;
        EXPECT_NE(screenText(out.last).find(c.shows), std::string::npos)
            << "want '" << c.shows << "'; row 20: " << test::utf8Row(out.last, 20)
            << "; row 22: " << test::utf8Row(out.last, 22);
    }
}

const std::string kPastEnd = "Input past end of file";

std::string badNumber(int line, std::string_view number) {
    return "Damaged index QCF.DAT: line " + std::to_string(line) + " has the record number \"" +
           std::string(number) + "\"";
}

TEST(DamagedData, IndexStopsAtStartWithItsError) {
    const Files base = twoCards();
    const std::string index = base.at("QCF.DAT");
    const Case cases[] = {
        {"short last line", with(base, "QCF.DAT", index + "\"3\",\"Cole\""), "x", kPastEnd},
        {"short last line with its line end", with(base, "QCF.DAT", index + "\"3\",\"Cole\"\r\n"), "x", kPastEnd},
        {"number only", with(base, "QCF.DAT", index + "3"), "x", kPastEnd},
        {"empty last line", with(base, "QCF.DAT", index + "\r\n"), "x", kPastEnd},
        {"blank last line", with(base, "QCF.DAT", index + "   \r\n"), "x", kPastEnd},
        {"number ../x", with(base, "QCF.DAT", test::indexOf(1) + indexRow2("../x")), "x", badNumber(2, "../x")},
        {"number /etc/passwd", with(base, "QCF.DAT", test::indexOf(1) + indexRow2("/etc/passwd")), "x",
         badNumber(2, "/etc/passwd")},
        {"number /../../x", with(base, "QCF.DAT", test::indexOf(1) + indexRow2("/../../x")), "x",
         badNumber(2, "/../../x")},
        {"number -1", with(base, "QCF.DAT", test::indexOf(1) + indexRow2("-1")), "x", badNumber(2, "-1")},
        {"number with a blank", with(base, "QCF.DAT", test::indexOf(1) + indexRow2("7 ")), "x", badNumber(2, "7 ")},
        {"number +2", with(base, "QCF.DAT", test::indexOf(1) + indexRow2("+2")), "x", badNumber(2, "+2")},
        {"empty number", with(base, "QCF.DAT", indexRow2("")), "x", badNumber(1, "")},
        {"number with a NUL", with(base, "QCF.DAT", indexRow2(std::string("2\0", 2))), "x", badNumber(1, "2\\x00")},
        {"751 lines", with(base, "QCF.DAT", test::indexOf(751)), "x",
         "QCF.DAT holds more than 750 cards, the most this program can keep"},
    };
    for (const Case& c : cases) expectOutcome(c);
}

TEST(DamagedData, IndexOfExactly750LinesLoads) {
    // The edge of the refusal above: a full index is a good one.
    expectOutcome({"750 lines", with(twoCards(), "QCF.DAT", test::indexOf(750)), "", "", " Enter Option "});
}

TEST(DamagedData, CardFileStopsWhenItIsShown) {
    const Files base = twoCards();
    std::vector<std::string> fifteen = card2();
    fifteen.pop_back();
    const Case cases[] = {
        {"fifteen values", with(base, "QCF2.DAT", recordLine(fifteen)), std::string(kBrowseToCard2) + "x", kPastEnd},
        {"empty card file", with(base, "QCF2.DAT", ""), std::string(kBrowseToCard2) + "x", kPastEnd},
        {"one line end only", with(base, "QCF2.DAT", "\r\n"), std::string(kBrowseToCard2) + "x", kPastEnd},
        {"missing card file", with(base, "QCF2.DAT", std::nullopt), std::string(kBrowseToCard2) + "x",
         "File not found"},
    };
    for (const Case& c : cases) expectOutcome(c);
}

TEST(DamagedData, LogIsToldByTheViewerAndThePrintout) {
    const Files base = twoCards();
    const std::string odd = logLine(1) + logLine(2) + "\"03/01/26 - 09:03: half\"\r\n";
    const std::string notice = " The log QCFRL2.DAT cannot be read: Input past end of file. ";
    const std::string printNotice = " The log could not be read (Input past end of file). ";
    const Case cases[] = {
        {"odd number of items", with(base, "QCFRL2.DAT", odd), kViewLogOfCard2, "", notice},
        {"one item only", with(base, "QCFRL2.DAT", "\"03/01/26 - 09:03: half\""), kViewLogOfCard2, "", notice},
        {"empty last line", with(base, "QCFRL2.DAT", logLine(1) + "\r\n"), kViewLogOfCard2, "", notice},
        {"odd log printed", with(base, "QCFRL2.DAT", odd), kPrintCard2, "", printNotice},
    };
    for (const Case& c : cases) expectOutcome(c);
}

// Bytes the program never writes itself: above 127, NUL and other control characters. They are
// data like any other: read, and shown cell for cell.
TEST(DamagedData, StrangeBytesAreShownAsTheyAre) {
    const std::string last("\x80\xe1\xfe\xff\x7f", 5);
    const std::string first("A\0\x01\x07\x08\t\x1b\x1a", 8);
    std::vector<std::string> card = card2();
    card[0] = last, card[1] = first;
    Files strange = with(twoCards(), "QCF.DAT", test::indexOf(1) + indexRow2("2", last, first));
    strange["QCF2.DAT"] = recordLine(card);
    const std::string entry("\x01\x02\x03\x1a\x00\xb0\xdb", 7);
    Files strangeLog = with(twoCards(), "QCFRL2.DAT", recordLine({entry, std::string("\x00\x00", 2)}));

    const Case cases[] = {
        {"names of strange bytes", strange, kBrowseToCard2, "", " " + last + ", " + first},
        {"log of strange bytes", strangeLog, kViewLogOfCard2, "", entry},
        // A Ctrl+Z inside a file is a character; only at the very end does it mark the end.
        {"Ctrl+Z inside the index", with(twoCards(), "QCF.DAT", test::indexOf(1) + indexRow2("2", "Sm\x1ath")),
         "1lsm\x1ath\r", "", "Sm\x1ath"},
    };
    for (const Case& c : cases) expectOutcome(c);
}

TEST(DamagedData, OneMebibyteLinesAreReadWhole) {
    const std::string huge(1 << 20, 'W');
    std::vector<std::string> card = card2();
    card[14] = huge;  // the remarks
    // Random bytes without a quote, a comma or a line end: one unquoted value that runs to the end.
    std::string noise(1 << 20, ' ');
    std::mt19937 gen(20261212);
    for (char& c : noise) {
        do {
            c = static_cast<char>(gen() & 0xFF);
        } while (c == '"' || c == ',' || c == '\r' || c == '\n' || c == ' ' || c == '\x1a');
    }
    const Files base = twoCards();
    const Case cases[] = {
        {"1 MiB company in the index", with(base, "QCF.DAT", test::indexOf(1) + indexRow2("2", "Smith", "Ann", huge)),
         "1cw\r", "", " Enter [C]ontinue or [V]iew Record. "},
        {"1 MiB remarks in a card file", with(base, "QCF2.DAT", recordLine(card)), kBrowseToCard2, "",
         " [E]dit, [P]rint, [N]ext, [B]ack one record or [M]enu? "},
        {"1 MiB log entry", with(base, "QCFRL2.DAT", recordLine({huge, "x"})), kViewLogOfCard2, "",
         " Press Any Key to Continue... "},
        {"1 MiB of noise as the index", with(base, "QCF.DAT", noise), "x", kPastEnd},
        {"1 MiB line without an end", with(base, "QCF.DAT", "\"" + huge), "x", kPastEnd},
    };
    for (const Case& c : cases) expectOutcome(c);
}

TEST(DamagedData, RecordNumberOfAMebibyteOfDigits) {
    // Plain digits, so a card file name; one the file system refuses, which the program says.
    const std::string digits = "1" + std::string(1 << 20, '0');
    const Outcome out = run(with(twoCards(), "QCF.DAT", test::indexOf(1) + indexRow2(digits)),
                            std::string(kBrowseToCard2) + "x");
    EXPECT_TRUE(out.row25Untouched);
    EXPECT_EQ(out.outside, std::vector<std::string>{});
    EXPECT_EQ(out.changed, std::vector<std::string>{});
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.exitMessage.substr(0, 40), "Cannot open QCF" + digits.substr(0, 25)) << out.exitMessage.substr(0, 80);
    EXPECT_NE(out.exitMessage.find("File name too long"), std::string::npos) << out.exitMessage.substr(0, 80);
}

}  // namespace
}  // namespace qcf
