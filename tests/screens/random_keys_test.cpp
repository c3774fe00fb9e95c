// Random keys through the whole program over a card file of a few hundred cards with logs.
// Every key is checked: no stray exception, row 25 untouched, no fatal stop; and at every key
// after the program changed anything in the data directory, every data file must still read
// into whole rows, every index row must have its card file, and the names in the index must be
// those in the card file.
//
// A failure names its seed. QCF_RANDOM_KEYS_SEED=<seed> (and QCF_RANDOM_KEYS_COUNT=<keys>)
// run that one seed alone.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "card_fixtures.h"
#include "store/card_file.h"
#include "store/log_file.h"
#include "store/record_index.h"
#include "store/store_error.h"
#include "store/values.h"

namespace qcf {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::recordLine;

constexpr int kCards = 200;

// Not a std::exception and not a StoreError, so that nothing in the program can catch it.
struct InvariantBroken {
    std::string what;
};

// A data directory of kCards cards: names with many first letters, some values with commas,
// and logs of 0 to 9 entries on two cards of three.
void writeCardFile(const fs::path& dir) {
    static const char* const kLast[] = {"Ames", "Berg", "Cole", "Dunn", "Egan", "Mars", "Nash",
                                        "Park", "Reed", "Lane", "Vale", "Yost", "Xu",   "Cruz"};
    static const char* const kCompany[] = {"Acme, Inc.", "Bolt", "Edge Co", "Lumen", "Pike & Sons",
                                           "Nova", "Yarrow"};
    std::string index;
    for (int i = 1; i <= kCards; ++i) {
        const std::string k = std::to_string(i);
        const std::string last = std::string(kLast[i % 14]) + (i % 5 == 0 ? "" : k);
        const std::string first = "First" + k;
        const std::string company = kCompany[i % 7];
        index += recordLine({k, last, first, company});
        std::vector<std::string> card = test::plainCard(i);
        card[0] = last, card[1] = first, card[2] = company;
        if (i % 4 == 0) card[3] = "1 Main St, Suite " + k;
        test::writeBytes(dir / ("QCF" + k + ".DAT"), recordLine(card));
        if (i % 3 != 0) {
            std::string log;
            for (int e = 1; e <= i % 10; ++e) {
                log += recordLine({"01/02/26 - 10:0" + std::to_string(e % 10) + ": note " + std::to_string(e),
                                   "line two, " + k});
            }
            test::writeBytes(dir / ("QCFRL" + k + ".DAT"), log);
        }
    }
    test::writeBytes(dir / "QCF.DAT", index);
}

bool endsWithLineEnd(const std::string& bytes) {
    return bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
}

// Every data file reads into whole rows; every index row has its card file, whose names are
// those of the row; no other file is there (no temporary left, no card beyond the index).
void checkDataFiles(const fs::path& dir) {
    auto broken = [](const std::string& what) { throw InvariantBroken{what}; };
    try {
        const std::string indexBytes = readBytes(dir / kIndexFileName);
        if (!indexBytes.empty() && !endsWithLineEnd(indexBytes)) broken("QCF.DAT ends inside a line");
        const RecordIndex index = parseIndex(indexBytes);
        for (int r = 1; r <= index.count(); ++r) {
            const IndexRow& row = *index.row(r);
            if (row.number != std::to_string(r)) broken("row " + std::to_string(r) + " has number " + row.number);
            const fs::path card = dir / cardFileName(row.number);
            if (!fs::exists(card)) broken("row " + row.number + " has no card file");
            const std::string bytes = readBytes(card);
            if (!endsWithLineEnd(bytes)) broken(card.filename().string() + " ends inside a line");
            ValueReader reader(bytes);
            ContactRecord record;
            for (std::string* field : record.fields()) *field = reader.next();
            if (!reader.atEnd()) broken(card.filename().string() + " holds more than one card");
            if (record.lastName != row.lastName || record.firstName != row.firstName ||
                record.company != row.company) {
                broken(card.filename().string() + " names " + record.lastName + "/" + record.firstName + "/" +
                       record.company + ", the index " + row.lastName + "/" + row.firstName + "/" + row.company);
            }
        }
        static const std::regex kCardName("QCF([0-9]+)\\.DAT");
        static const std::regex kLogName("QCFRL([0-9]+)\\.DAT");
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name == kIndexFileName) continue;
            std::smatch m;
            const bool isCard = std::regex_match(name, m, kCardName);
            if (!isCard && !std::regex_match(name, m, kLogName)) broken("stray file " + name);
            if (std::stoll(m[1].str()) > index.count()) broken(name + " has no index row");
            if (isCard) continue;
            const std::string bytes = readBytes(entry.path());
            if (!bytes.empty() && !endsWithLineEnd(bytes)) broken(name + " ends inside a line");
            (void)readLog(dir, m[1].str());
        }
    } catch (const StoreError& e) {
        broken(std::string("a data file does not read: ") + e.what());
    } catch (const std::exception& e) {
        broken(std::string("checking the data files: ") + e.what());
    }
}

// Tells whether anything in a directory was written, made, renamed or removed since last asked.
// Reads do not count, so the checks below cost nothing while the program only reads.
class ChangeWatch {
public:
    explicit ChangeWatch(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        constexpr std::uint32_t kChanges =
            IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE;
        if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), kChanges) < 0) throw std::runtime_error("inotify failed");
    }
    ~ChangeWatch() { ::close(fd_); }
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;
    bool changed() {
        bool any = false;
        alignas(inotify_event) char buffer[16 * 1024];
        while (::read(fd_, buffer, sizeof buffer) > 0) any = true;
        return any;
    }

private:
    int fd_;
};

// The scripted terminal with the checks made at every key the program asks for.
class CheckingTerminal : public Terminal {
public:
    CheckingTerminal(ScriptedTerminal& inner, fs::path dir) : inner_(inner), dir_(std::move(dir)) {}

    Key readKey(const Screen& screen) override {
        check(screen);
        ++keysRead_;
        return inner_.readKey(screen);
    }
    void show(const Screen& screen) override {
        check(screen);
        inner_.show(screen);
    }
    void bell() override { inner_.bell(); }
    void discardPending() override {
        // The keys of a random run are all typed ahead; none is thrown away, so that each run
        // uses every key it was given.
    }
    int keysRead() const { return keysRead_; }
    int dataChecks() const { return dataChecks_; }

private:
    void check(const Screen& screen) {
        for (int c = 1; c <= Screen::kCols; ++c) {
            if (!(screen.at(Screen::kRows, c) == Cell{})) {
                throw InvariantBroken{"row 25 was written at column " + std::to_string(c)};
            }
        }
        for (int r = 1; r <= Screen::kLastRow; ++r) {
            if (screen.rowText(r).find("Hit any key to return to system") != std::string::npos) {
                throw InvariantBroken{"fatal stop: " + test::utf8Row(screen, r > 2 ? r - 2 : r)};
            }
        }
        if (first_ || watch_.changed()) {
            first_ = false;
            ++dataChecks_;
            checkDataFiles(dir_);
        }
    }

    ScriptedTerminal& inner_;
    fs::path dir_;
    ChangeWatch watch_{dir_};
    bool first_ = true;
    int keysRead_ = 0;
    int dataChecks_ = 0;
};

// Keys weighted towards what the screens answer: menu digits and letters, typed text with its
// editing keys, Enter and Esc. No Ctrl+C. std::mt19937 is the same everywhere; the
// distributions are not, so the choice is made by hand.
Key randomKey(std::mt19937& gen) {
    static const std::string kMenuLetters = "ynepbmrlcvxYNEPBMRLCV";
    static const std::string kText = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789-/.";
    static const std::string kOdd = ",\"\x82\x81\xe1\x01\x1a";
    static constexpr KeyCode kEditing[] = {KeyCode::Backspace, KeyCode::Delete,   KeyCode::Left,
                                           KeyCode::Right,     KeyCode::Home,     KeyCode::End,
                                           KeyCode::Insert,    KeyCode::CtrlLeft, KeyCode::CtrlRight,
                                           KeyCode::CtrlEnd,   KeyCode::Tab,      KeyCode::Up,
                                           KeyCode::Down,      KeyCode::Other};
    auto pick = [&gen](std::size_t n) { return static_cast<std::size_t>(gen() % n); };
    const std::size_t roll = pick(100);
    if (roll < 14) return Key::of(KeyCode::Enter);
    if (roll < 18) return Key::of(KeyCode::Escape);
    if (roll < 28) return Key::character(static_cast<unsigned char>('1' + pick(3)));
    if (roll < 30) return Key::character(static_cast<unsigned char>('4'));
    if (roll < 55) return Key::character(static_cast<unsigned char>(kMenuLetters[pick(kMenuLetters.size())]));
    if (roll < 75) return Key::character(static_cast<unsigned char>(kText[pick(kText.size())]));
    if (roll < 79) return Key::character(static_cast<unsigned char>(kOdd[pick(kOdd.size())]));
    if (roll < 81) return Key{KeyCode::Function, static_cast<unsigned char>(1 + pick(12))};
    return Key::of(kEditing[pick(std::size(kEditing))]);
}

struct RunReport {
    int keys = 0;
    int starts = 0;
    int dataChecks = 0;
    // What the keys saved, so that the test knows its runs reached every kind of save.
    int newCards = 0;
    int changedCards = 0;
    int grownLogs = 0;
    int pages = 0;
    std::string failure;  // empty when every invariant held
};

// Compares the directory with the one writeCardFile made.
void countSaves(const fs::path& data, RunReport& report) {
    test::TempDir fresh;
    writeCardFile(fresh.path());
    try {
        report.newCards = loadIndex(data).count() - kCards;
    } catch (const StoreError&) {
        return;  // already reported by the checks
    }
    for (int i = 1; i <= kCards; ++i) {
        const std::string k = std::to_string(i);
        const fs::path card = "QCF" + k + ".DAT";
        const fs::path log = "QCFRL" + k + ".DAT";
        if (readBytes(data / card) != readBytes(fresh / card.string())) ++report.changedCards;
        if (fs::exists(data / log) &&
            (!fs::exists(fresh / log.string()) || fs::file_size(data / log) != fs::file_size(fresh / log.string()))) {
            ++report.grownLogs;
        }
    }
}

// One seeded run: `count` keys, the program started again each time it ends, until the keys
// run out.
RunReport runSeed(std::uint32_t seed, int count) {
    test::TempDir parent;
    const fs::path data = parent / "data";
    const fs::path root = parent / "root";
    fs::create_directory(data);
    fs::create_directory(root);
    writeCardFile(data);

    ScriptedTerminal script;
    std::mt19937 gen(seed);
    for (int i = 0; i < count; ++i) script.key(randomKey(gen));
    CheckingTerminal term(script, data);
    FixedClock clock{DateTime{2026, 12, 12, 14, 30, 5}};
    test::RecordingLauncher launcher;
    test::RecordingPrinter printer;

    RunReport report;
    const fs::path cwd = fs::current_path();
    try {
        for (;;) {
            ++report.starts;
            Console con(term);
            const int status = runProgram(AppEnvironment{con, clock, data, root, launcher, printer});
            fs::current_path(cwd);
            if (status != 0 || !con.exitMessage().empty()) {
                throw InvariantBroken{"the program ended with status " + std::to_string(status) + ": " +
                                      con.exitMessage()};
            }
            // Ended by key 4: a fresh start, as the user would make one.
        }
    } catch (const ScriptExhausted&) {
        // The keys ran out while the program waited: the normal end of a run.
        try {
            checkDataFiles(data);
        } catch (const InvariantBroken& e) {
            report.failure = e.what;
        }
    } catch (const InvariantBroken& e) {
        report.failure = e.what;
    } catch (const std::exception& e) {
        report.failure = std::string("stray exception: ") + e.what();
    } catch (const ProgramExit& e) {
        report.failure = "stray program exit: " + e.message;
    }
    fs::current_path(cwd);
    countSaves(data, report);
    report.pages = static_cast<int>(printer.pages.size());
    report.keys = term.keysRead();
    report.dataChecks = term.dataChecks();
    if (!report.failure.empty()) {
        report.failure += " (after key " + std::to_string(report.keys) + ")";
    }
    return report;
}

int envNumber(const char* name, int otherwise) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : otherwise;
}

TEST(RandomKeys, EveryInvariantHoldsUnderSeededRuns) {
    // 16 runs of 2500 keys: 40,000 keys in all.
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t s = 1; s <= 16; ++s) seeds.push_back(s * 7919u);
    if (const int one = envNumber("QCF_RANDOM_KEYS_SEED", 0); one != 0) seeds = {static_cast<std::uint32_t>(one)};
    const int count = envNumber("QCF_RANDOM_KEYS_COUNT", 2500);

    int totalKeys = 0;
    int totalStarts = 0;
    int totalChecks = 0;
    RunReport saved;
    for (const std::uint32_t seed : seeds) {
        const RunReport r = runSeed(seed, count);
        EXPECT_EQ(r.failure, "") << "seed " << seed << " (rerun: QCF_RANDOM_KEYS_SEED=" << seed << ")";
        // Nearly every key must reach the program: a run that stops early has not tested them.
        EXPECT_GE(r.keys, count) << "seed " << seed;
        totalKeys += r.keys;
        totalStarts += r.starts;
        totalChecks += r.dataChecks;
        saved.newCards += r.newCards;
        saved.changedCards += r.changedCards;
        saved.grownLogs += r.grownLogs;
        saved.pages += r.pages;
    }
    // The runs must have come back to the title screen and past saves many times, or the data
    // checks were never made.
    EXPECT_GT(totalChecks, static_cast<int>(seeds.size()) * 10);
    std::printf("random keys: %d keys, %d starts, %d data checks; %d new cards, %d changed cards, %d logs "
                "added to, %d pages printed\n",
                totalKeys, totalStarts, totalChecks, saved.newCards, saved.changedCards, saved.grownLogs, saved.pages);
    if (seeds.size() > 1) {
        // The runs must reach every kind of save, or the checks above prove little.
        EXPECT_GT(saved.newCards, 0);
        EXPECT_GT(saved.changedCards, 0);
        EXPECT_GT(saved.grownLogs, 0);
        EXPECT_GT(saved.pages, 0);
    }
}

}  // namespace
}  // namespace qcf
