#pragma once
// Start-up, the main menu loop and the exit hand-off.
#include <filesystem>
#include <functional>

#include "console/clock.h"
#include "console/console.h"
#include "print/printer.h"

namespace qcf {

// Starts the desk program in place of this one. Returns only when it could not, with errno.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual int exec(const std::filesystem::path& program) = 0;
};

// execv with the terminal restored first.
class ExecLauncher : public Launcher {
public:
    explicit ExecLauncher(std::function<void()> beforeExec) : beforeExec_(std::move(beforeExec)) {}
    int exec(const std::filesystem::path& program) override;

private:
    std::function<void()> beforeExec_;
};

struct AppEnvironment {
    Console& con;
    const Clock& clock;
    std::filesystem::path dataDir;
    // Where the desk program's directory VESKARO is looked for: "/" in the program.
    std::filesystem::path root = "/";
    Launcher& launcher;
    Printer& printer;
};

// Runs the program until it ends; returns the exit status.
int runProgram(AppEnvironment env);

}  // namespace qcf
