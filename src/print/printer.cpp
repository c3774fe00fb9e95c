#include "print/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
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


// Why a printer did not take the page: a short summary, and the detail when it fits (none for
// a summary that says it all).
struct Failure {
    std::string summary;
    std::string detail;
};

using Clock = std::chrono::steady_clock;

// Why a wait on the device or the spooler ended early.
enum class Stop { None, TimedOut, Cancelled };

// The time limit of one print, and the user's way out of it.
class Waiting {
public:
    Waiting(const PrinterLimits& limits, const std::function<bool()>& cancelled)
        : limits_(limits), deadline_(Clock::now() + limits.timeLimit), cancelled_(cancelled) {}

    // Asks the user, then the clock.
    Stop check() const {
        if (cancelled_()) return Stop::Cancelled;
        if (Clock::now() >= deadline_) return Stop::TimedOut;
        return Stop::None;
    }
    // One step of a wait in milliseconds: a tick, never past the deadline, at least 1.
    int stepMs() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
            std::min(left, limits_.tick).count(), 1, 60000));
    }
    // The limit as the user reads it.
    std::string limitText() const {
        const auto ms = limits_.timeLimit.count();
        return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    }

private:
    PrinterLimits limits_;
    Clock::time_point deadline_;
    const std::function<bool()>& cancelled_;
};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Writes all of `bytes` to a descriptor opened without blocking, waiting for room between
// writes: 0, or the errno of the write that failed. A wait given up sets `stop` and returns 0.
int writeWaiting(int fd, std::string_view bytes, const Waiting& waiting, Stop& stop) {
    stop = Stop::None;
    // A driver without poll support says "ready" at once; after such a "ready" that the write
    // still refuses, pause a little rather than spin.
    bool readyButRefused = false;
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
            readyButRefused = false;
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        stop = waiting.check();
        if (stop != Stop::None) return 0;
        if (readyButRefused) sleepMs(std::min(10, waiting.stepMs()));
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, waiting.stepMs());
        readyButRefused = ready > 0;
    }
    return 0;
}

// Why a wait was given up, for the user.
Failure stopped(Stop stop, const std::string& what, const Waiting& waiting) {
    if (stop == Stop::Cancelled) return Failure{"Printing cancelled", ""};
    return Failure{what + " did not finish in " + waiting.limitText(), ""};
}

// No value: there is no device to use (missing, not a character device, or it cannot be opened
// for writing at once). Otherwise the failure, or none when the page went out. Opened without
// blocking: a port may wait in open for a printer that is not there.
std::optional<std::optional<Failure>> sendToDevice(const std::filesystem::path& device,
                                                   std::string_view page, const Waiting& waiting) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    int fd = -1;
    do {
        fd = ::open(device.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    Fd guard(fd);
    // Replaced by something else between the look and the open.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    Stop stop = Stop::None;
    const int err = writeWaiting(fd, page, waiting, stop);
    if (stop != Stop::None) return std::optional<Failure>(stopped(stop, "The printer", waiting));
    // A device may report a failed write only when it is closed.
    const int closeErr = guard.reset();
    if (err != 0 || closeErr != 0) {
        return std::optional<Failure>(Failure{"Printer failed", reason(err != 0 ? err : closeErr)});
    }
    return std::optional<Failure>();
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
        // An empty or relative entry would be looked up from the current directory, which is the
        // data directory: a file there is data, not a program to run.
        if (!dir.empty() && dir.front() == '/') {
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

// The process group of the spooler being waited on, 0 when none: for stopSpoolerAtSignalExit.
volatile std::sig_atomic_t g_spoolerGroup = 0;

// Names the running spooler for as long as it may run.
class SpoolerNamed {
public:
    explicit SpoolerNamed(pid_t pid) { g_spoolerGroup = static_cast<std::sig_atomic_t>(pid); }
    ~SpoolerNamed() { g_spoolerGroup = 0; }
    SpoolerNamed(const SpoolerNamed&) = delete;
    SpoolerNamed& operator=(const SpoolerNamed&) = delete;
};

// Stops a spooler given up, with whatever it started in its group, and reaps it: no process
// outlives the wait, and none is left a zombie.
void stopSpooler(pid_t pid) {
    g_spoolerGroup = 0;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the spooler to end: its status, or the reason the wait was given up (the spooler
// then stopped and reaped). Looks often at first, so that a quick spooler costs no tick.
std::optional<int> waitForSpooler(pid_t pid, const Waiting& waiting, Stop& stop, int& waitErr) {
    stop = Stop::None;
    waitErr = 0;
    int pauseMs = 1;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            // Reaped: its number may now be anyone's.
            g_spoolerGroup = 0;
            return status;
        }
        if (got < 0 && errno != EINTR) {
            waitErr = errno;
            return std::nullopt;
        }
        stop = waiting.check();
        if (stop != Stop::None) {
            stopSpooler(pid);
            return std::nullopt;
        }
        sleepMs(std::min(pauseMs, waiting.stepMs()));
        pauseMs = std::min(pauseMs * 2, 1000);
    }
}

// Runs the spooler with `input` on its standard input; no value when it took it and exited 0.
std::optional<Failure> runSpooler(const std::string& executable, const std::string& shownName,
                                  std::string_view input, const Waiting& waiting) {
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
    // A group of its own, so that a spooler given up is stopped with what it started.
    if (err == 0) err = posix_spawnattr_setpgroup(setup.attr(), 0);
    if (err == 0) {
        const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
        err = posix_spawnattr_setflags(setup.attr(), flags);
    }

    pid_t pid = -1;
    std::string arg0 = shownName;
    char* argv[] = {arg0.data(), nullptr};
    if (err == 0) {
        err = ::posix_spawn(&pid, executable.c_str(), setup.actions(), setup.attr(), argv, environ);
    }
    if (err != 0) return Failure{notStarted, reason(err)};
    const SpoolerNamed named(pid);
    readEnd.reset();

    // The page goes in as the spooler takes it; a spooler that stops reading must not hold the
    // program beyond the time limit.
    int writeErr = 0;
    Stop stop = Stop::None;
    {
        SigpipeBlock block;
        if (::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK) != 0) {
            writeErr = errno;
        } else {
            writeErr = writeWaiting(writeEnd.get(), input, waiting, stop);
        }
        if (writeErr == EPIPE) block.discardRaised();
    }
    if (stop != Stop::None) {
        stopSpooler(pid);
        return stopped(stop, shownName, waiting);
    }
    if (const int closeErr = writeEnd.reset(); writeErr == 0) writeErr = closeErr;

    int waitErr = 0;
    const std::optional<int> exitStatus = waitForSpooler(pid, waiting, stop, waitErr);
    if (stop != Stop::None) return stopped(stop, shownName, waiting);
    if (!exitStatus) return Failure{failed, reason(waitErr)};
    const int status = *exitStatus;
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

void stopSpoolerAtSignalExit() {
    if (const pid_t group = static_cast<pid_t>(g_spoolerGroup); group > 0) ::kill(-group, SIGKILL);
}

SystemPrinter::SystemPrinter(std::filesystem::path dataDir, std::filesystem::path device,
                             std::string spooler, PrinterLimits limits)
    : dataDir_(std::move(dataDir)),
      device_(std::move(device)),
      spooler_(std::move(spooler)),
      limits_(limits) {}

PrintResult SystemPrinter::print(std::string_view page) {
    using Where = PrintResult::Where;
    const std::function<bool()> cancelled = [this] { return cancelRequested(); };
    std::optional<Failure> failure;
    {
        const Waiting waiting(limits_, cancelled);
        if (auto deviceOutcome = sendToDevice(device_, page, waiting)) {
            if (!*deviceOutcome) return {Where::Device, true, ""};
            failure = std::move(*deviceOutcome);
        } else if (const auto executable = findExecutable(spooler_)) {
            std::string shownName = std::filesystem::path(spooler_).filename().string();
            if (shownName.empty()) shownName = spooler_;
            failure = runSpooler(*executable, shownName, pageToUtf8(page), waiting);
            if (!failure) return {Where::Spooler, true, ""};
        }
    }

    // The last choice, and the keeper of pages a printer failed: appended, never rewritten or
    // shortened, as code page 437 bytes exactly as the page is. Only a regular file: a FIFO
    // would take the page nowhere and could hold the program for ever, a device is no file. (A
    // directory is left to the open, which names it as such.)
    const std::string fileName(kPrintFileName);
    std::string fileError;
    const std::filesystem::path filePath = dataDir_ / fileName;
    struct stat st {};
    if (::stat(filePath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        fileError = fileName + " is not a regular file";
    } else {
        try {
            appendFileLocked(filePath, page);
        } catch (const std::exception& e) {
            fileError = e.what();
            if (fileError.empty()) fileError = "Cannot write " + fileName;
        }
    }

    if (fileError.empty()) {
        if (!failure) {
            return {Where::File, true, "No printer found; the page is in " + fileName + "."};
        }
        const std::string kept = ". Page kept in " + fileName + ".";
        if (failure->detail.empty()) return {Where::File, false, failure->summary + kept};
        return {Where::File, false,
                fitted(failure->summary + " (" + failure->detail + ")" + kept,
                       failure->summary + kept)};
    }
    std::string notPrinted = "Not printed: " + fileError;
    if (!failure) return {Where::Nowhere, false, std::move(notPrinted)};
    return {Where::Nowhere, false, fitted(failure->summary + ". " + notPrinted, notPrinted)};
}

}  // namespace qcf
