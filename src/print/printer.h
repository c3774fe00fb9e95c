#pragma once
// Where a printed page goes: the parallel port, else the system spooler, else a file, so that
// nothing printed is lost and a failure is never reported as success.
#include <filesystem>
#include <string>
#include <string_view>

namespace qcf {

// The file in the data directory that keeps pages no printer took.
inline constexpr std::string_view kPrintFileName = "LPT1.PRN";

// Where a page went.
struct PrintResult {
    enum class Where { Device, Spooler, File, Nowhere };
    Where where = Where::Nowhere;
    // True when the page reached what it was sent to. False: the device or the spooler failed,
    // and the page was then kept in LPT1.PRN when that could be written (where == File), else
    // it went nowhere; or even LPT1.PRN, the last choice, could not be written (Nowhere).
    bool ok = false;
    // For the user, in plain words, one line of at most 60 characters when possible. Empty when
    // the page reached the device or the spooler.
    std::string message;
};

class Printer {
public:
    virtual ~Printer() = default;
    // page: code page 437 bytes, lines ended by CR LF, the last a form feed.
    virtual PrintResult print(std::string_view page) = 0;
};

// Tries, in order:
// - the device, when it exists and can be opened for writing: the page as code page 437 bytes;
// - the spooler command, when it is found on PATH (or, when it holds a '/', is that executable
//   file): run directly, never through a shell, with the page in UTF-8 on its standard input and
//   its own output sent to /dev/null; exit status 0 is success;
// - LPT1.PRN in the data directory, appended, code page 437 bytes exactly as the page is.
// A device or spooler that fails has the page appended to LPT1.PRN (ok false, where File); when
// that cannot be written either, the result is Nowhere with the reason. Never throws for a
// failed print.
class SystemPrinter : public Printer {
public:
    explicit SystemPrinter(std::filesystem::path dataDir, std::filesystem::path device = "/dev/lp0",
                           std::string spooler = "lp");
    PrintResult print(std::string_view page) override;

private:
    std::filesystem::path dataDir_;
    std::filesystem::path device_;
    std::string spooler_;
};

}  // namespace qcf
