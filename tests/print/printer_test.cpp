#include "print/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "charset/cp437.h"
#include "support/test_support.h"

namespace qcf {
namespace {

namespace fs = std::filesystem;
using Where = PrintResult::Where;

// A page as the printout makes them: code page 437 rules and text, every byte of the upper half,
// lines ended by CR LF, a form feed last. Many repeats make it larger than a pipe holds.
std::string samplePage(int repeats) {
    const std::string rule(79, static_cast<char>(205));
    std::string upperHalf;
    for (int b = 128; b < 256; ++b) upperHalf.push_back(static_cast<char>(b));
    std::string page = "\r\n\r\n";
    for (int i = 0; i < repeats; ++i) {
        page += rule + "\r\n\r\n";
        page += "    NAME [ M\x81ller, Ren\x82 ]\r\n";
        page += upperHalf + "\r\n";
    }
    page += rule + "\r\n\f\r\n";
    return page;
}

// What the spooler should receive: ASCII and control bytes as they are, the upper half through
// the console's own table.
std::string expectedUtf8(const std::string& page) {
    std::string out;
    for (const char c : page) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c);
        } else {
            out += cp437ToUtf8(std::string(1, c));
        }
    }
    return out;
}

// "" when equal, else where the bytes part: large pages would flood the failure output.
std::string difference(const std::string& got, const std::string& want) {
    if (got == want) return "";
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return "differs at byte " + std::to_string(at) + " (got " + std::to_string(got.size()) +
           " bytes, want " + std::to_string(want.size()) + ")";
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

void writeScript(const fs::path& path, const std::string& text) {
    test::writeBytes(path, text);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// PATH for one test, put back when it ends.
class PathSetting {
public:
    explicit PathSetting(const std::string& value) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathSetting() {
        if (old_) {
            ::setenv("PATH", old_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }
    PathSetting(const PathSetting&) = delete;
    PathSetting& operator=(const PathSetting&) = delete;

private:
    std::optional<std::string> old_;
};

// A data directory, a place for a device, and spoolers written as small scripts.
struct Bench {
    test::TempDir dir;
    fs::path data = dir / "data";
    fs::path bin = dir / "bin";
    fs::path spooled = dir / "spooled";
    fs::path spoolerStdout = dir / "spooler-stdout";
    fs::path spoolerStderr = dir / "spooler-stderr";
    fs::path printFile = data / "LPT1.PRN";

    Bench() {
        fs::create_directory(data);
        fs::create_directory(bin);
        // Copies its input, and notes where its own output goes (read before any redirection,
        // which a shell may make in its own process).
        const std::string copying = "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                                    "out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                                    "printf '%s\\n' \"$out\" > '" + spoolerStdout.string() + "'\n"
                                    "printf '%s\\n' \"$err\" > '" + spoolerStderr.string() + "'\n"
                                    "echo 'request id is lp-1' ; echo 'lp: noise' >&2\n"
                                    "exec cat > '" + spooled.string() + "'\n";
        writeScript(bin / "copy-lp", copying);
        writeScript(bin / "qcf-test-lp", copying);
        writeScript(bin / "fail-lp", "#!/bin/sh\nexit 1\n");
        writeScript(bin / "quit-lp", "#!/bin/sh\nexit 0\n");
        writeScript(bin / "broken-lp", "#!" + (dir / "no-such-shell").string() + "\n");
    }
};

enum class Device { Missing, RegularFile, Fifo, Directory, Full };
enum class Spooler { NotOnPath, Copies, CopiesFromPath, Fails, QuitsUnread, CannotStart };
enum class PrintFile { Writable, IsDirectory };

struct Case {
    const char* name;
    Device device;
    Spooler spooler;
    PrintFile printFile;
    int repeats;
    Where where;
    bool ok;
    const char* inMessage;  // a piece the user's message must hold; "" when it must be empty
};

using enum Device;
using enum Spooler;
using enum PrintFile;

// One case to a line, read as a table.
// clang-format off
const Case kCases[] = {
    {"a regular file is no port", RegularFile, Copies, Writable, 1, Where::Spooler, true, ""},
    {"a FIFO is no port, and its open does not wait", Fifo, Copies, Writable, 1, Where::Spooler, true, ""},
    {"no device, spooler by path", Missing, Copies, Writable, 1, Where::Spooler, true, ""},
    {"device unopenable, spooler on PATH, large page", Directory, CopiesFromPath, Writable, 3000, Where::Spooler, true, ""},
    {"spooler exits 1", Missing, Fails, Writable, 1, Where::File, false, "exit status 1"},
    {"spooler exits 1 unread, large page", Missing, Fails, Writable, 3000, Where::File, false, "fail-lp failed"},
    {"spooler exits 0 unread, large page", Missing, QuitsUnread, Writable, 3000, Where::File, false, "stopped reading"},
    {"spooler cannot start", Missing, CannotStart, Writable, 1, Where::File, false, "did not start"},
    {"device write fails", Full, Copies, Writable, 1, Where::File, false, "Printer failed"},
    {"no printer at all", Missing, NotOnPath, Writable, 1, Where::File, true, "No printer found"},
    {"no printer, file unwritable", Missing, NotOnPath, IsDirectory, 1, Where::Nowhere, false, "Not printed"},
    {"spooler fails, file unwritable", Missing, Fails, IsDirectory, 1, Where::Nowhere, false, "Not printed"},
    {"device fails, file unwritable", Full, NotOnPath, IsDirectory, 1, Where::Nowhere, false, "Not printed"},
};
// clang-format on

bool sigpipeBlockedOrPending() {
    sigset_t mask;
    sigset_t pending;
    sigemptyset(&mask);
    sigemptyset(&pending);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigpending(&pending);
    return sigismember(&mask, SIGPIPE) == 1 || sigismember(&pending, SIGPIPE) == 1;
}

TEST(SystemPrinter, ChoosesDeviceSpoolerOrFileAndSaysWhere) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fail a device write";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        const PathSetting path(bench.bin.string());

        fs::path device = bench.dir / "device";
        switch (c.device) {
            case Device::Missing: break;
            case Device::RegularFile: test::writeBytes(device, ""); break;
            case Device::Fifo: ASSERT_EQ(::mkfifo(device.c_str(), 0600), 0); break;
            case Device::Directory: fs::create_directory(device); break;
            case Device::Full: device = "/dev/full"; break;
        }
        std::string spooler;
        switch (c.spooler) {
            case Spooler::NotOnPath: spooler = "qcf-no-such-spooler"; break;
            case Spooler::Copies: spooler = (bench.bin / "copy-lp").string(); break;
            case Spooler::CopiesFromPath: spooler = "qcf-test-lp"; break;
            case Spooler::Fails: spooler = (bench.bin / "fail-lp").string(); break;
            case Spooler::QuitsUnread: spooler = (bench.bin / "quit-lp").string(); break;
            case Spooler::CannotStart: spooler = (bench.bin / "broken-lp").string(); break;
        }
        if (c.printFile == PrintFile::IsDirectory) fs::create_directory(bench.printFile);

        const std::string page = samplePage(c.repeats);
        SystemPrinter printer(bench.data, device, spooler);
        const PrintResult result = printer.print(page);

        EXPECT_EQ(result.where, c.where);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_FALSE(sigpipeBlockedOrPending());

        if (c.device == Device::RegularFile) {
            EXPECT_EQ(difference(test::readBytes(device), c.where == Where::Device ? page : ""),
                      "");
        }
        if (c.where == Where::Spooler) {
            const std::string got = test::readBytes(bench.spooled);
            EXPECT_EQ(difference(got, expectedUtf8(page)), "");
            EXPECT_NE(got.find(repeated("\xE2\x95\x90", 79) + "\r\n"),
                      std::string::npos);  // the rule, U+2550
            EXPECT_EQ(test::readBytes(bench.spoolerStdout), "/dev/null\n");
            EXPECT_EQ(test::readBytes(bench.spoolerStderr), "/dev/null\n");
        } else {
            EXPECT_FALSE(fs::exists(bench.spooled));
        }
        if (c.where == Where::File) {
            EXPECT_EQ(difference(test::readBytes(bench.printFile), page), "");
        } else if (c.printFile == PrintFile::Writable) {
            EXPECT_FALSE(fs::exists(bench.printFile));
        }

        if (*c.inMessage == '\0') {
            EXPECT_EQ(result.message, "");
        } else {
            EXPECT_NE(result.message.find(c.inMessage), std::string::npos) << result.message;
            EXPECT_NE(result.message.find("LPT1.PRN"), std::string::npos) << result.message;
            EXPECT_LE(result.message.size(), 60U) << result.message;
        }
    }
}

TEST(SystemPrinter, FileKeepsEveryPageAfterWhatItHeld) {
    Bench bench;
    const PathSetting path(bench.bin.string());
    test::writeBytes(bench.printFile, "earlier\r\n");
    SystemPrinter printer(bench.data, bench.dir / "no-device", "qcf-no-such-spooler");
    const std::string first = samplePage(1);
    const std::string second = "    second page \xCD\xB3\r\n\f\r\n";
    for (const std::string& page : {first, second}) {
        const PrintResult result = printer.print(page);
        EXPECT_EQ(result.where, Where::File);
        EXPECT_TRUE(result.ok);
    }
    EXPECT_EQ(test::readBytes(bench.printFile), "earlier\r\n" + first + second);
}

TEST(SystemPrinter, ReadOnlyDataDirectoryIsNowhere) {
    if (::geteuid() == 0) GTEST_SKIP() << "a read-only directory does not stop root";
    Bench bench;
    const PathSetting path(bench.bin.string());
    fs::permissions(bench.data, fs::perms::owner_read | fs::perms::owner_exec);
    SystemPrinter printer(bench.data, bench.dir / "no-device", "qcf-no-such-spooler");
    const PrintResult result = printer.print(samplePage(1));
    fs::permissions(bench.data, fs::perms::owner_all);
    EXPECT_EQ(result.where, Where::Nowhere);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("LPT1.PRN"), std::string::npos) << result.message;
    EXPECT_FALSE(fs::exists(bench.printFile));
}

// The working directory for one test, put back when it ends.
class CwdSetting {
public:
    explicit CwdSetting(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CwdSetting() { fs::current_path(old_); }
    CwdSetting(const CwdSetting&) = delete;
    CwdSetting& operator=(const CwdSetting&) = delete;

private:
    fs::path old_;
};

// A pseudo-terminal whose far end stands in for the port: a character device that takes bytes
// unchanged (raw), and stops taking them once its buffer is full and nobody reads.
class PseudoPort {
public:
    PseudoPort() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (name == nullptr) return;
        path_ = name;
        // Held open so that the raw settings stay while the printer opens and closes its end.
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
        termios raw {};
        if (slave_ < 0 || ::tcgetattr(slave_, &raw) != 0) return;
        ::cfmakeraw(&raw);
        usable_ = ::tcsetattr(slave_, TCSANOW, &raw) == 0;
    }
    ~PseudoPort() {
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    PseudoPort(const PseudoPort&) = delete;
    PseudoPort& operator=(const PseudoPort&) = delete;

    bool usable() const { return usable_; }
    const fs::path& path() const { return path_; }
    // Reads what the port receives until `size` bytes came, or nothing came for a long while (a
    // guard against a hang, not a measure).
    std::string receive(std::size_t size) const {
        std::string got;
        char buffer[4096];
        while (got.size() < size) {
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 20000) <= 0) break;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    fs::path path_;
    bool usable_ = false;
};

// A printer whose cancel check the test answers.
SystemPrinter printerFor(const Bench& bench, const fs::path& device, const std::string& spooler,
                         std::chrono::milliseconds timeLimit) {
    return SystemPrinter(bench.data, device, spooler, PrinterLimits{timeLimit, std::chrono::milliseconds(20)});
}

constexpr auto kLong = std::chrono::milliseconds(60000);
constexpr auto kShort = std::chrono::milliseconds(200);

TEST(SystemPrinter, PortTakesThePageBeforeAnySpooler) {
    const PseudoPort port;
    if (!port.usable()) GTEST_SKIP() << "no pseudo-terminal to stand in for the port";
    Bench bench;
    const PathSetting path(bench.bin.string());
    SystemPrinter printer = printerFor(bench, port.path(), (bench.bin / "fail-lp").string(), kLong);
    // Larger than the port's buffer: it is read while the page goes out.
    const std::string page = samplePage(3000);
    std::string received;
    std::thread reader([&] { received = port.receive(page.size()); });
    const PrintResult result = printer.print(page);
    reader.join();
    EXPECT_EQ(result.where, Where::Device);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(difference(received, page), "");
    EXPECT_FALSE(fs::exists(bench.printFile));
}

// A port that stops taking bytes (nobody reads the pseudo-terminal) holds the page until the
// time limit, or until the user gives up; either way the page is kept in LPT1.PRN.
TEST(SystemPrinter, PortThatStopsTakingIsGivenUp) {
    struct PortCase {
        const char* name;
        std::chrono::milliseconds limit;
        int cancelAt;  // the check's answer turns true at this call; 0: never
        const char* message;
    };
    const PortCase cases[] = {
        {"time limit", kShort, 0, "The printer did not finish in 200 ms. Page kept in LPT1.PRN."},
        {"cancelled", kLong, 3, "Printing cancelled. Page kept in LPT1.PRN."},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PseudoPort port;
        if (!port.usable()) GTEST_SKIP() << "no pseudo-terminal to stand in for the port";
        Bench bench;
        const PathSetting path(bench.bin.string());
        SystemPrinter printer = printerFor(bench, port.path(), (bench.bin / "copy-lp").string(), c.limit);
        int checks = 0;
        printer.setCancelCheck([&] { return ++checks == c.cancelAt || (c.cancelAt > 0 && checks > c.cancelAt); });
        const std::string page = samplePage(3000);
        const PrintResult result = printer.print(page);
        EXPECT_EQ(result.where, Where::File);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_GE(checks, c.cancelAt > 0 ? c.cancelAt : 1);
        EXPECT_EQ(difference(test::readBytes(bench.printFile), page), "");
        // Given up on the port, the page is not sent to the spooler as well.
        EXPECT_FALSE(fs::exists(bench.spooled));
    }
}

bool processGone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// Gone, or a zombie waiting for whoever adopted it.
bool processEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

pid_t pidIn(const fs::path& file) {
    const std::string text = test::readBytes(file);
    return static_cast<pid_t>(std::stol(text));
}

// A spooler that never ends, whether it reads nothing (the page is larger than the pipe) or
// reads the page and then waits: the time limit or the user's cancel stops it with what it
// started, it is reaped, and the page is kept in LPT1.PRN.
TEST(SystemPrinter, SpoolerThatDoesNotEndIsStoppedAndReaped) {
    struct SpoolerCase {
        const char* name;
        bool readsPage;
        bool cancel;  // else the time limit ends the wait
        const char* message;
    };
    const SpoolerCase cases[] = {
        {"reads nothing, time limit", false, false, "hang-lp did not finish in 200 ms. Page kept in LPT1.PRN."},
        {"reads nothing, cancelled", false, true, "Printing cancelled. Page kept in LPT1.PRN."},
        {"reads the page, time limit", true, false, "hang-lp did not finish in 200 ms. Page kept in LPT1.PRN."},
        {"reads the page, cancelled", true, true, "Printing cancelled. Page kept in LPT1.PRN."},
    };
    for (const SpoolerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        const PathSetting path(bench.bin.string());
        const fs::path shellPid = bench.dir / "shell.pid";
        const fs::path childPid = bench.dir / "child.pid";
        writeScript(bench.bin / "hang-lp",
                    "#!/bin/sh\nPATH=/usr/bin:/bin\necho $$ > '" + shellPid.string() + "'\n" +
                        (c.readsPage ? "cat > '" + bench.spooled.string() + "'\n" : "") +
                        "sleep 1000 &\necho $! > '" + childPid.string() + ".part'\n" +
                        "mv '" + childPid.string() + ".part' '" + childPid.string() + "'\nwait\n");
        SystemPrinter printer = printerFor(bench, bench.dir / "no-device", "hang-lp", c.cancel ? kLong : kShort);
        // The check waits for the spooler to have started its child (and so to have read the
        // page, when it does): what is stopped is then known.
        int checks = 0;
        printer.setCancelCheck([&] {
            ++checks;
            for (int i = 0; i < 2000 && !fs::exists(childPid); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return c.cancel;
        });
        const std::string page = samplePage(c.readsPage ? 1 : 3000);
        const PrintResult result = printer.print(page);
        EXPECT_EQ(result.where, Where::File);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_GE(checks, 1);
        EXPECT_EQ(difference(test::readBytes(bench.printFile), page), "");
        if (c.readsPage) {
            EXPECT_EQ(difference(test::readBytes(bench.spooled), expectedUtf8(page)), "");
        }
        ASSERT_TRUE(fs::exists(childPid));
        EXPECT_TRUE(processGone(pidIn(shellPid))) << "the spooler was not reaped";
        const pid_t child = pidIn(childPid);
        bool childEnded = processEnded(child);
        for (int i = 0; i < 1000 && !childEnded; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            childEnded = processEnded(child);
        }
        EXPECT_TRUE(childEnded) << "the spooler's own child still runs";
        if (!childEnded) ::kill(child, SIGKILL);
        EXPECT_FALSE(sigpipeBlockedOrPending());
    }
}

// The current directory is the data directory: a spooler there, or below it, is data someone
// put there, and is never run, whatever relative entry PATH holds.
TEST(SystemPrinter, SpoolerOnlyFromAbsolutePathEntries) {
    for (const char* entry : {".", "rel", "./rel", "rel/"}) {
        SCOPED_TRACE(entry);
        Bench bench;
        fs::create_directory(bench.data / "rel");
        const std::string planted = "#!/bin/sh\nPATH=/usr/bin:/bin\nexec cat > '" + bench.spooled.string() + "'\n";
        writeScript(bench.data / "qcf-planted-lp", planted);
        writeScript(bench.data / "rel" / "qcf-planted-lp", planted);
        const CwdSetting cwd(bench.data);
        const PathSetting path(std::string(entry) + ":" + bench.bin.string());
        SystemPrinter printer(bench.data, bench.dir / "no-device", "qcf-planted-lp");
        const PrintResult result = printer.print(samplePage(1));
        EXPECT_EQ(result.where, Where::File);
        EXPECT_TRUE(result.ok);
        EXPECT_FALSE(fs::exists(bench.spooled));
    }
}

// LPT1.PRN is written only when it is a regular file or a link to one. A FIFO (no reader, a page
// larger than the pipe) would hold the program for ever, a device is no file: they are refused
// by name, and nothing is written to them.
TEST(SystemPrinter, PrintFileOnlyARegularFile) {
    enum class Kind { Fifo, LinkToFifo, LinkToDevice, LinkToRegular };
    struct FileCase {
        const char* name;
        Kind kind;
        bool spoolerHangs;  // the page comes to LPT1.PRN after a spooler that ran out of time
        Where where;
        const char* message;
    };
    const FileCase cases[] = {
        {"FIFO", Kind::Fifo, false, Where::Nowhere, "Not printed: LPT1.PRN is not a regular file"},
        {"link to a FIFO", Kind::LinkToFifo, false, Where::Nowhere, "Not printed: LPT1.PRN is not a regular file"},
        {"link to a device", Kind::LinkToDevice, false, Where::Nowhere, "Not printed: LPT1.PRN is not a regular file"},
        {"FIFO after a spooler ran out of time", Kind::Fifo, true, Where::Nowhere,
         "Not printed: LPT1.PRN is not a regular file"},
        {"link to a regular file", Kind::LinkToRegular, false, Where::File, "No printer found; the page is in LPT1.PRN."},
    };
    const PseudoPort port;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        const PathSetting path(bench.bin.string());
        writeScript(bench.bin / "sleep-lp", "#!/bin/sh\nexec /bin/sleep 1000\n");
        const fs::path fifo = bench.dir / "fifo";
        const fs::path target = bench.dir / "kept.prn";
        switch (c.kind) {
            case Kind::Fifo: ASSERT_EQ(::mkfifo(bench.printFile.c_str(), 0600), 0); break;
            case Kind::LinkToFifo:
                ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                fs::create_symlink(fifo, bench.printFile);
                break;
            case Kind::LinkToDevice:
                // A pseudo-terminal rather than a shared device such as /dev/null: should a
                // fault ever replace what the link points to, nothing else on the machine breaks.
                if (!port.usable()) continue;
                fs::create_symlink(port.path(), bench.printFile);
                break;
            case Kind::LinkToRegular:
                test::writeBytes(target, "before\r\n");
                fs::create_symlink(target, bench.printFile);
                break;
        }
        SystemPrinter printer = printerFor(bench, bench.dir / "no-device",
                                           c.spoolerHangs ? "sleep-lp" : "qcf-no-such-spooler", kShort);
        const std::string page = samplePage(3000);
        const PrintResult result = printer.print(page);
        EXPECT_EQ(result.where, c.where);
        EXPECT_EQ(result.ok, c.where == Where::File);
        EXPECT_EQ(result.message, c.message);
        EXPECT_LE(result.message.size(), 60U);
        if (c.kind == Kind::LinkToRegular) {
            EXPECT_TRUE(fs::is_symlink(bench.printFile));
            EXPECT_EQ(difference(test::readBytes(target), "before\r\n" + page), "");
        } else {
            EXPECT_FALSE(fs::is_regular_file(bench.printFile));
        }
    }
}

}  // namespace
}  // namespace qcf
