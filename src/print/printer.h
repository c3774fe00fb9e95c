#pragma once
// Where a printed page goes: the parallel port, else the system spooler, else a file, so that
// nothing printed is lost and a failure is never reported as success.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace qcf {

// Stops a spooler this program is waiting on, with its process group, for a program ended by a
// signal meanwhile: the spooler runs in a group of its own, so no terminal hang-up or kill of
// the program reaches it. Async-signal-safe; does nothing when no spooler runs.
void stopSpoolerAtSignalExit();

// The file in the data directory that keeps pages no printer took.
inline constexpr std::string_view kPrintFileName = "LPT1.PRN";

// Where a page went.
struct PrintResult {
    enum class Where { Device, Spooler, File, Nowhere };
    Where where = Where::Nowhere;
    // True when the page reached what it was sent to. False: the device or the spooler failed,
    // ran out of time or was given up by the user, and the page was then kept in LPT1.PRN when
    // that could be written (where == File), else it went nowhere; or even LPT1.PRN, the last
    // choice, could not be written (Nowhere).
    bool ok = false;
    // For the user, in plain words, one line of at most 60 characters when possible. Empty when
    // the page reached the device or the spooler.
    std::string message;
};

// How long the port and the spooler are waited for, and how often the user is asked meanwhile
// whether to give up.
struct PrinterLimits {
    std::chrono::milliseconds timeLimit{30000};
    std::chrono::milliseconds tick{100};
};

class Printer {
public:
    // Asked about once a tick while a printer waits on the port or the spooler: true gives the
    // wait up, and the page is kept in LPT1.PRN.
    using CancelCheck = std::function<bool()>;

    virtual ~Printer() = default;
    // page: code page 437 bytes, lines ended by CR LF, the last a form feed.
    virtual PrintResult print(std::string_view page) = 0;
    // For the prints that follow; an empty check never gives up (the time limit still holds).
    void setCancelCheck(CancelCheck check) { cancelCheck_ = std::move(check); }

protected:
    bool cancelRequested() const { return cancelCheck_ && cancelCheck_(); }

private:
    CancelCheck cancelCheck_;
};

// Tries, in order:
// - the device, when it is a character device that opens for writing without waiting: the page
//   as code page 437 bytes;
// - the spooler command, when it is found in an absolute directory on PATH (or, when it holds a
//   '/', is that executable file): run directly, never through a shell, in a process group of
//   its own, with the page in UTF-8 on its standard input and its own output sent to /dev/null;
//   exit status 0 is success;
// - LPT1.PRN in the data directory, appended, code page 437 bytes exactly as the page is; only
//   a regular file (or a link to one) is written, anything else is refused and left alone.
// The device and the spooler get the time limit, and the cancel check is asked while they are
// waited for; a spooler given up is killed with its process group and reaped. A device or
// spooler that fails, runs out of time or is given up has the page appended to LPT1.PRN (ok
// false, where File); when that cannot be written either, the result is Nowhere with the
// reason. No lock is held while the device or the spooler is waited for. Never throws for a
// failed print.
class SystemPrinter : public Printer {
public:
    explicit SystemPrinter(std::filesystem::path dataDir, std::filesystem::path device = "/dev/lp0",
                           std::string spooler = "lp", PrinterLimits limits = {});
    PrintResult print(std::string_view page) override;

private:
    std::filesystem::path dataDir_;
    std::filesystem::path device_;
    std::string spooler_;
    PrinterLimits limits_;
};

}  // namespace qcf
