#pragma once
// Runs the whole program over a scripted terminal, a fixed clock and a temporary data directory.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/console.h"
#include "console/scripted_terminal.h"
#include "shell/app.h"
#include "support/test_support.h"

namespace qcf::test {

// Stands in for starting the desk program: remembers what would be started, and where.
struct RecordingLauncher : Launcher {
    struct Started {};
    std::vector<std::filesystem::path> programs;
    std::vector<std::filesystem::path> dirs;
    int failWith = 0;  // when set, the start fails with this errno
    int exec(const std::filesystem::path& program) override {
        programs.push_back(program);
        dirs.push_back(std::filesystem::current_path());
        if (failWith != 0) return failWith;
        if (!std::filesystem::exists(program)) return ENOENT;
        throw Started{};
    }
};

// Stands in for the printer: keeps every page, and answers as told.
struct RecordingPrinter : Printer {
    std::vector<std::string> pages;
    PrintResult answer{PrintResult::Where::Device, true, ""};
    PrintResult print(std::string_view page) override {
        pages.emplace_back(page);
        return answer;
    }
};

struct AppFixture {
    TempDir data;
    TempDir root;
    ScriptedTerminal term;
    Console con{term};
    FixedClock clock{DateTime{2026, 12, 12, 14, 30, 5}};
    RecordingLauncher launcher;
    RecordingPrinter printer;

    // Runs until the program ends; returns its exit status. Restores the working directory
    // the hand-off may have changed.
    int run() {
        const auto cwd = std::filesystem::current_path();
        struct Back {
            std::filesystem::path p;
            ~Back() { std::filesystem::current_path(p); }
        } back{cwd};
        return runProgram(AppEnvironment{con, clock, data.path(), root.path(), launcher, printer});
    }
    void writeIndex(std::string_view bytes) { writeBytes(data / "QCF.DAT", bytes); }
    const Screen& screen() const { return term.lastFrame(); }
};

}  // namespace qcf::test
