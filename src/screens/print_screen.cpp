// P in the record menus: the card with its log on the printer.
#include <string>
#include <vector>

#include "console/idioms.h"
#include "console/palette.h"
#include "print/record_printout.h"
#include "screens/screens.h"
#include "store/log_file.h"
#include "store/store_error.h"

namespace qcf {

Next printRecord(Services& s, Printer& printer, const go::Print& at) {
    headerBar(s.con, s.clock);
    shadowedPrompt(s.con, 12, 11, " Put printer On-Line and press any key to begin printing. ",
                   palette::kLabel);
    s.con.waitAnyKey();

    std::vector<LogEntry> log;
    std::string logTrouble;
    try {
        // A log cut short prints its whole entries before the damage, and the damage is said.
        LogRead read = readLogWhileWhole(s.dataDir, at.shown.number);
        log = std::move(read.entries);
        if (!read.damage.empty()) logTrouble = "The log could not be read (" + read.damage + ").";
    } catch (const StoreError& e) {
        // A card without a log prints without entries; a log that cannot be read is said.
        if (e.kind() != StoreErrorKind::NotFound) {
            logTrouble = "The log could not be read (" + std::string(e.what()) + ").";
        }
    }
    // The screen stays as it is while the page goes out; Esc or Ctrl+C gives up waiting on a
    // port or a spooler that does not answer (the page is then kept in LPT1.PRN).
    bool cancelled = false;
    printer.setCancelCheck([&] { return cancelled = cancelled || s.con.cancelTyped(); });
    struct NoCheckAfter {
        Printer& printer;
        ~NoCheckAfter() { printer.setCancelCheck({}); }
    } noCheckAfter{printer};
    const PrintResult result = printer.print(recordPrintout(at.shown.number, at.shown.record, log));
    // Keys typed before the Esc were for the screen that seemed stuck, not for the message.
    if (cancelled) s.con.discardPending();

    headerBar(s.con, s.clock);
    if (result.ok) {
        shadowedPrompt(s.con, 12, 21, " Printing completed...Press any key... ", palette::kValue);
        // Without a printer the page went to a file: say where.
        if (!result.message.empty())
            shadowedPrompt(s.con, 15, 11, " " + result.message + " ", palette::kValue);
    } else {
        // A page that did not reach its printer is never reported as printed.
        shadowedPrompt(s.con, 12, 11, " " + result.message + " ", palette::kMenu);
        shadowedPrompt(s.con, 15, 11, " Press any key. ", palette::kMenu);
    }
    if (!logTrouble.empty()) shadowedPrompt(s.con, 18, 11, " " + logTrouble + " ", palette::kMenu);
    s.con.waitAnyKey();
    return go::MainMenu{};
}

}  // namespace qcf
