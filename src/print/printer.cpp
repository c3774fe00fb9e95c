#include "print/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "charset/cp437.h"
#include "store/files.h"

extern char** environ;

namespace qcf {

namespace {

// The user's message line; longer texts drop their detail.
constexpr std::size_t kMessageWidth = 60;

// The page in UTF-8 for the spooler. Bytes below 128 go as they are: ASCII text, and the
// control codes (CR, LF, form feed) that must stay controls on paper, not become glyphs.
std::string pageToUtf8(std::string_view page) {
    std::string out;
    out.reserve(page.size() * 2);
    for (const char c : page) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            appendUtf8(out, cp437ToUnicode(byte));
        }
    }
    return out;
}

std::string reason(int err) { return std::system_category().message(err); }

// Closes a descriptor on every way out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now; the close's own error, or 0.
    int reset() {
        if (fd_ < 0) return 0;
        const int err = ::close(fd_) == 0 || errno == EINTR ? 0 : errno;
        fd_ = -1;
        return err;
    }

private:
    int fd_;
};


// Why a printer did not take the page: a short summary, and the detail when it fits.
struct Failure {
    std::string summary;
    std::string detail;
};

// No value: there is no device to try (missing, or it cannot be opened for writing). Otherwise
// 0 when the page went out, or the errno of the failed write.
std::optional<int> sendToDevice(const std::filesystem::path& device, std::string_view page) {
    int fd = -1;
    do {
        fd = ::open(device.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    Fd guard(fd);
    const int err = writeAll(fd, page);
    // A device may report a failed write only when it is closed.
    const int closeErr = guard.reset();
    return err != 0 ? err : closeErr;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The spooler's file: the name itself when it holds a '/', else the first match on PATH.
std::optional<std::string> findExecutable(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return name;
        return std::nullopt;
    }
    const char* env = std::getenv("PATH");
    const std::string_view searchPath = env != nullptr ? env : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos) end = searchPath.size();
        const std::string_view dir = searchPath.substr(start, end - start);
        // An empty entry would mean the current directory, which is the data directory: a file
        // there is data, not a program to run.
        if (!dir.empty()) {
            std::string candidate(dir);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Blocks SIGPIPE while it lives, so that a spooler that exits before reading the whole page makes
// the write fail with EPIPE instead of ending this program.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipeSet_, &old_) == 0;
        sigset_t pending;
        sigemptyset(&pending);
        if (::sigpending(&pending) == 0) wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeBlock() {
        if (blocked_) ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    // A write that met a closed pipe left SIGPIPE pending; take it back before the old mask
    // returns, or it would be delivered then. One pending before us is not ours to take.
    void discardRaised() {
        if (!blocked_ || wasPending_) return;
        const timespec zero{0, 0};
        while (::sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }

private:
    sigset_t pipeSet_;
    sigset_t old_;
    bool blocked_ = false;
    bool wasPending_ = false;
};

// posix_spawn's attribute and file action objects, destroyed on every way out.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attr() { return &attr_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

// Runs the spooler with `input` on its standard input; no value when it took it and exited 0.
std::optional<Failure> runSpooler(const std::string& executable, const std::string& shownName,
                                  std::string_view input) {
    const std::string notStarted = shownName + " did not start";
    const std::string failed = shownName + " failed";

    int fds[2];
    // Close-on-exec on both ends: the spooler must not hold the write end, or it would never
    // see the end of its input.
    if (::pipe2(fds, O_CLOEXEC) != 0) return Failure{notStarted, reason(errno)};
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    SpawnSetup setup;
    // The page on its standard input; its output and messages would land on the full-screen
    // terminal, so they go to /dev/null.
    int err = posix_spawn_file_actions_adddup2(setup.actions(), readEnd.get(), STDIN_FILENO);
    if (err == 0) {
        err = posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, "/dev/null",
                                               O_WRONLY, 0);
    }
    if (err == 0) {
        err = posix_spawn_file_actions_adddup2(setup.actions(), STDOUT_FILENO, STDERR_FILENO);
    }
    // A new program starts with no signal blocked and SIGPIPE at its default, whatever this
    // program does with them.
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    if (err == 0) err = posix_spawnattr_setsigmask(setup.attr(), &none);
    if (err == 0) err = posix_spawnattr_setsigdefault(setup.attr(), &pipeOnly);
    if (err == 0) {
        const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        err = posix_spawnattr_setflags(setup.attr(), flags);
    }

    pid_t pid = -1;
    std::string arg0 = shownName;
    char* argv[] = {arg0.data(), nullptr};
    if (err == 0) {
        err = ::posix_spawn(&pid, executable.c_str(), setup.actions(), setup.attr(), argv, environ);
    }
    if (err != 0) return Failure{notStarted, reason(err)};
    readEnd.reset();

    int writeErr = 0;
    {
        SigpipeBlock block;
        writeErr = writeAll(writeEnd.get(), input);
        if (writeErr == EPIPE) block.discardRaised();
    }
    if (const int closeErr = writeEnd.reset(); writeErr == 0) writeErr = closeErr;

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Failure{failed, reason(errno)};
    }
    if (WIFSIGNALED(status)) return Failure{failed, "signal " + std::to_string(WTERMSIG(status))};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Failure{failed, "exit status " + std::to_string(WEXITSTATUS(status))};
    }
    // Exit status 0 after leaving part of the page unread is still a lost page.
    if (writeErr == EPIPE) return Failure{failed, "it stopped reading"};
    if (writeErr != 0) return Failure{failed, reason(writeErr)};
    return std::nullopt;
}

// The longer text when it fits the message line, else the shorter.
std::string fitted(std::string longer, std::string shorter) {
    return longer.size() <= kMessageWidth ? std::move(longer) : std::move(shorter);
}

}  // namespace

SystemPrinter::SystemPrinter(std::filesystem::path dataDir, std::filesystem::path device,
                             std::string spooler)
    : dataDir_(std::move(dataDir)), device_(std::move(device)), spooler_(std::move(spooler)) {}

PrintResult SystemPrinter::print(std::string_view page) {
    using Where = PrintResult::Where;
    std::optional<Failure> failure;
    if (const auto deviceErr = sendToDevice(device_, page)) {
        if (*deviceErr == 0) return {Where::Device, true, ""};
        failure = Failure{"Printer failed", reason(*deviceErr)};
    } else if (const auto executable = findExecutable(spooler_)) {
        std::string shownName = std::filesystem::path(spooler_).filename().string();
        if (shownName.empty()) shownName = spooler_;
        failure = runSpooler(*executable, shownName, pageToUtf8(page));
        if (!failure) return {Where::Spooler, true, ""};
    }

    // The last choice, and the keeper of pages a printer failed: appended, never rewritten or
    // shortened, as code page 437 bytes exactly as the page is.
    const std::string fileName(kPrintFileName);
    std::string fileError;
    try {
        appendFileLocked(dataDir_ / fileName, page);
    } catch (const std::exception& e) {
        fileError = e.what();
        if (fileError.empty()) fileError = "Cannot write " + fileName;
    }

    if (fileError.empty()) {
        if (!failure) {
            return {Where::File, true, "No printer found; the page is in " + fileName + "."};
        }
        const std::string kept = ". Page kept in " + fileName + ".";
        return {Where::File, false,
                fitted(failure->summary + " (" + failure->detail + ")" + kept,
                       failure->summary + kept)};
    }
    std::string notPrinted = "Not printed: " + fileError;
    if (!failure) return {Where::Nowhere, false, std::move(notPrinted)};
    return {Where::Nowhere, false, fitted(failure->summary + ". " + notPrinted, notPrinted)};
}

}  // namespace qcf
