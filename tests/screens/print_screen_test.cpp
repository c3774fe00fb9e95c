// P in the record menus: the two screens, the page handed to the printer, and a failed print
// told as such.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "card_fixtures.h"
#include "print/record_printout.h"
#include "store/log_file.h"

namespace qcf {
namespace {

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

}  // namespace
}  // namespace qcf
