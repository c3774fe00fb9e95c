// The program's entry: the real terminal, the system clock and the current directory.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>

#include "console/clock.h"
#include "console/console.h"
#include "console/curses_terminal.h"
#include "shell/app.h"

int main() {
    std::unique_ptr<qcf::CursesTerminal> terminal;
    try {
        terminal = std::make_unique<qcf::CursesTerminal>();
    } catch (const std::exception& e) {
        std::cerr << "qcf: " << e.what() << '\n';
        return 1;
    }

    qcf::Console con(*terminal);
    qcf::SystemClock clock;
    // The desk program gets the terminal in its ordinary state.
    qcf::ExecLauncher launcher([&terminal] { terminal->restore(); });

    int status = 0;
    try {
        status = qcf::runProgram(
            qcf::AppEnvironment{con, clock, std::filesystem::current_path(), "/", launcher});
    } catch (const qcf::ProgramExit& e) {
        status = e.status;
    } catch (const std::exception& e) {
        // The message must land on the ordinary screen, not under the program's.
        terminal->restore();
        std::cerr << "qcf: " << e.what() << '\n';
        status = 1;
    }
    terminal->restore();
    return status;
}
