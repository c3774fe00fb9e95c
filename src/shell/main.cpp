// The program's entry: the real terminal, the system clock and the current directory.
#include <csignal>
#include <exception>
#include <filesystem>
#include <cstdio>
#include <memory>

#include "console/clock.h"
#include "console/console.h"
#include "console/curses_terminal.h"
#include "print/printer.h"
#include "shell/app.h"

namespace {

// stdio rather than iostreams: the streams' start-up work and memory are not worth one line.
void tellShell(const char* message) { std::fprintf(stderr, "qcf: %s\n", message); }

}  // namespace

int main() {
    // A save that runs into a file-size limit must fail with an error the store handles, not
    // kill the program halfway through.
    std::signal(SIGXFSZ, SIG_IGN);

    std::unique_ptr<qcf::CursesTerminal> terminal;
    try {
        terminal = std::make_unique<qcf::CursesTerminal>();
    } catch (const std::exception& e) {
        tellShell(e.what());
        return 1;
    }

    // A spooler still waited on when a signal ends the program goes with it.
    qcf::setSignalExitHook(qcf::stopSpoolerAtSignalExit);

    qcf::Console con(*terminal);
    qcf::SystemClock clock;
    // The desk program gets the terminal in its ordinary state.
    qcf::ExecLauncher launcher([&terminal] { terminal->restore(); });
    // Pages go to the parallel port, else the spooler, else LPT1.PRN in the data directory.
    qcf::SystemPrinter printer(std::filesystem::current_path());

    int status = 0;
    try {
        status = qcf::runProgram(
            qcf::AppEnvironment{con, clock, std::filesystem::current_path(), "/", launcher, printer});
    } catch (const qcf::ProgramExit& e) {
        status = e.status;
    } catch (const std::exception& e) {
        // The message must land on the ordinary screen, not under the program's.
        terminal->restore();
        tellShell(e.what());
        status = 1;
    }
    terminal->restore();
    // The program's screen, and the fatal stop or break it ended on, went with the terminal.
    if (!con.exitMessage().empty()) tellShell(con.exitMessage().c_str());
    return status;
}
