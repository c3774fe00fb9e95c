#include "print/printer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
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

enum class Device { Missing, RegularFile, Directory, Full };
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
    {"device takes the page", RegularFile, Copies, Writable, 1, Where::Device, true, ""},
    {"device before a failing spooler", RegularFile, Fails, Writable, 3000, Where::Device, true, ""},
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

}  // namespace
}  // namespace qcf
