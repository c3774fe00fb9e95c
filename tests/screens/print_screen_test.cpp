// P in the record menus: the two screens, the page handed to the printer, and a failed print
// told as such.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "card_fixtures.h"
#include "print/record_printout.h"
#include "store/log_file.h"

namespace qcf {
namespace {

using test::allColour;
using test::AppFixture;
using test::ExpectedGrid;
using test::findFrame;
using test::isTitleScreen;
using test::recordLine;

constexpr const char* kOnLine = " Put printer On-Line and press any key to begin printing. ";
constexpr const char* kDone = " Printing completed...Press any key... ";

void writeCards(AppFixture& app) {
    app.writeIndex(test::indexOf(2));
    test::writeBytes(app.data / "QCF1.DAT", recordLine(test::plainCard(1)));
    test::writeBytes(app.data / "QCF2.DAT", recordLine(test::plainCard(2)));
    test::writeBytes(app.data / "QCFRL2.DAT", recordLine({"01/02/26 - 10:00: one", "two"}));
}

TEST(PrintRecord, FromBothMenusThePageOfTheCardOnTheScreen) {
    struct Case {
        const char* name;
        const char* keys;
    };
    for (const Case& c : {Case{"browse", "32\rpxy"}, Case{"search", "1clast2\rv2\rpxy"}}) {
        AppFixture app;
        writeCards(app);
        app.term.type(c.keys).type("4");
        EXPECT_EQ(app.run(), 0) << c.name;
        ASSERT_EQ(app.printer.pages.size(), 1u) << c.name;

        // The page of the card as shown, placeholders in, with its log.
        ContactRecord shown = readCardFile(app.data.path(), "2");
        shown.address = "No address on file.";
        shown.businessPhone = shown.homePhone = shown.fax = "000-000-0000";
        shown.remarks = "None.";
        const std::vector<LogEntry> log = {{"01/02/26 - 10:00: one", "two"}};
        EXPECT_EQ(app.printer.pages[0], recordPrintout("2", shown, log)) << c.name;

        const auto& frames = app.term.frames();
        const int onLine = findFrame(app.term, 12, 11, kOnLine);
        ASSERT_GE(onLine, 0) << c.name;
        ExpectedGrid want;
        want.bar(12, 11, 58, kOnLine, 15, 1);
        EXPECT_EQ(want.diff(frames[static_cast<std::size_t>(onLine)], 4, 24), "") << c.name;
        ExpectedGrid done;
        done.bar(12, 21, 39, kDone, 15, 2);
        EXPECT_EQ(done.diff(frames[static_cast<std::size_t>(onLine) + 1], 4, 24), "") << c.name;
        EXPECT_TRUE(isTitleScreen(frames[static_cast<std::size_t>(onLine) + 2])) << c.name;
        EXPECT_EQ(app.term.bells(), 0) << c.name;
    }
}

TEST(PrintRecord, APageThatDidNotReachThePrinterIsNotCalledPrinted) {
    AppFixture app;
    writeCards(app);
    app.printer.answer = {PrintResult::Where::File, false, "The printer failed; the page is kept in LPT1.PRN."};
    app.term.type("32\rpxy4");
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(findFrame(app.term, 12, 21, kDone), -1);
    EXPECT_GE(findFrame(app.term, 12, 11, " The printer failed; the page is kept in LPT1.PRN. "), 0);
}

TEST(PrintRecord, WithoutAPrinterSaysWhereThePageWent) {
    AppFixture app;
    writeCards(app);
    app.printer.answer = {PrintResult::Where::File, true, "No printer here: the page was added to LPT1.PRN."};
    app.term.type("32\rpxy4");
    EXPECT_EQ(app.run(), 0);
    const int done = findFrame(app.term, 12, 21, kDone);
    ASSERT_GE(done, 0);
    EXPECT_EQ(app.term.frames()[static_cast<std::size_t>(done)].text(15, 11, 50),
              " No printer here: the page was added to LPT1.PRN. ");
}

constexpr const char* kCancelled = "Printing cancelled. Page kept in LPT1.PRN.";

// A printer that waits: it asks the cancel check a few times, as the real one does while a port
// or a spooler keeps it waiting, and gives up when told to.
struct WaitingPrinter : Printer {
    int checks = 3;
    std::vector<std::string> pages;
    bool cancelled = false;
    PrintResult print(std::string_view page) override {
        pages.emplace_back(page);
        for (int i = 0; i < checks; ++i) {
            if (cancelRequested()) {
                cancelled = true;
                return {PrintResult::Where::File, false, kCancelled};
            }
        }
        return {PrintResult::Where::Device, true, ""};
    }
    bool askedAfterwards() const { return cancelRequested(); }
};

// A script cannot type "later": the keys queued when the program forgets what was typed ahead
// stand for those typed after it.
struct TypesAfterDiscard : ScriptedTerminal {
    std::string after;
    int discards = 0;
    void discardPending() override {
        ScriptedTerminal::discardPending();
        ++discards;
        type(after);
        after.clear();
    }
};

struct WaitingApp {
    AppFixture app;
    TypesAfterDiscard term;
    Console con{term};
    WaitingPrinter printer;

    int run() {
        const auto cwd = std::filesystem::current_path();
        struct Back {
            std::filesystem::path p;
            ~Back() { std::filesystem::current_path(p); }
        } back{cwd};
        return runProgram(AppEnvironment{con, app.clock, app.data.path(), app.root.path(), app.launcher, printer});
    }
};

// Esc or Ctrl+C typed while the printer waits gives the wait up, and the program goes on: the
// printer's message, a key, the title screen. Keys typed before the Esc were meant for the
// screen that seemed stuck and do not answer the message.
TEST(PrintRecord, EscOrCtrlCWhileThePrinterWaitsGivesUp) {
    struct Case {
        const char* name;
        std::vector<Key> typedDuringWait;
    };
    const Case cases[] = {
        {"Esc", {Key::of(KeyCode::Escape)}},
        {"Ctrl+C", {Key::of(KeyCode::CtrlC)}},
        {"keys before the Esc", {Key::character('a'), Key::character('4'), Key::of(KeyCode::Escape)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitingApp w;
        writeCards(w.app);
        w.term.type("32\rpx");
        for (const Key& k : c.typedDuringWait) w.term.key(k);
        w.term.after = "y4";
        EXPECT_EQ(w.run(), 0);
        ASSERT_EQ(w.printer.pages.size(), 1u);
        EXPECT_TRUE(w.printer.cancelled);
        EXPECT_EQ(w.term.discards, 1);

        const int told = findFrame(w.term, 12, 11, std::string(" ") + kCancelled + " ");
        ASSERT_GE(told, 0);
        const auto& frames = w.term.frames();
        EXPECT_TRUE(allColour(frames[static_cast<std::size_t>(told)], 12, 11, 44, 15, 4));
        EXPECT_EQ(findFrame(w.term, 12, 21, kDone), -1);
        // The message waited for 'y'; the title screen then took '4'. Kept, 'a' would have
        // answered the message and the '4' before the Esc would have left, 'y' and '4' unread.
        EXPECT_TRUE(isTitleScreen(frames[static_cast<std::size_t>(told) + 1]));
        EXPECT_EQ(w.term.pendingKeys(), 0u);
        EXPECT_EQ(w.term.bells(), 0);
        EXPECT_FALSE(w.printer.askedAfterwards());
    }
}

// Keys typed while the page goes out, other than Esc and Ctrl+C, are not lost: they answer the
// next questions in the order typed.
TEST(PrintRecord, OtherKeysTypedWhileThePrinterWaitsAreKept) {
    WaitingApp w;
    writeCards(w.app);
    w.term.type("32\rpx").type("z4");
    EXPECT_EQ(w.run(), 0);
    EXPECT_FALSE(w.printer.cancelled);
    ASSERT_EQ(w.printer.pages.size(), 1u);
    const int done = findFrame(w.term, 12, 21, kDone);
    ASSERT_GE(done, 0);
    const auto& frames = w.term.frames();
    EXPECT_TRUE(isTitleScreen(frames[static_cast<std::size_t>(done) + 1]));
    EXPECT_EQ(w.term.discards, 0);
    EXPECT_EQ(w.term.bells(), 0);
}

}  // namespace
}  // namespace qcf
