#pragma once
// Helpers for the store's tests: what a store call failed with, the names in a directory, and a
// second process for what only another process can show (locks, per-process limits).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "store/card_file.h"
#include "store/store_error.h"

namespace qcf::test {

// What the new-record form knows when the names are in: the rest as empty entries store it.
inline ContactRecord firstCardOf(const std::string& last, const std::string& first = "",
                                 const std::string& company = "") {
    ContactRecord card;
    card.lastName = last;
    card.firstName = first;
    card.company = company;
    card.zip = "00000-0000";
    card.flag = "N";
    card.flagDate = "000000";
    card.originalRecordDate = "121226";
    return card;
}

// The kind and text of the StoreError an action throws; no kind when it throws none.
struct StoreFailure {
    std::optional<StoreErrorKind> kind = std::nullopt;
    std::string text = "";
    bool operator==(const StoreFailure&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const StoreFailure& f) {
    static constexpr const char* kNames[] = {"NotFound", "Damaged", "Io", "Busy", "Changed"};
    out << (f.kind ? kNames[static_cast<int>(*f.kind)] : "(no error)") << " \"" << f.text << "\"";
    return out;
}

StoreFailure storeFailureOf(const auto& action) {
    try {
        action();
    } catch (const StoreError& e) {
        return {e.kind(), e.what()};
    }
    return {};
}

inline std::set<std::string> namesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// A second process. The child reports through a pipe; all checking happens in the parent.
class ChildProcess {
public:
    // body runs in the child; it may call notify() once to wake awaitNotice() in the parent.
    // What it returns (or the text of what it throws) is the child's report.
    explicit ChildProcess(const std::function<std::string(const std::function<void()>& notify)>& body) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(fds[0]);
            const int out = fds[1];
            auto send = [out](const std::string& text) {
                return ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            };
            int code = 0;
            std::string report;
            try {
                report = body([&] {
                    if (!send("!")) ::_exit(3);
                });
            } catch (const StoreError& e) {
                code = 10 + static_cast<int>(e.kind());
                report = e.what();
            } catch (const std::exception& e) {
                code = 1;
                report = e.what();
            }
            if (!send(report)) ::_exit(3);
            // No destructors, no test framework teardown: the parent owns those.
            ::_exit(code);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~ChildProcess() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Blocks until the child has called notify(); false when it ended without doing so.
    bool awaitNotice() {
        char c = 0;
        ssize_t got;
        do {
            got = ::read(fd_, &c, 1);
        } while (got < 0 && errno == EINTR);
        return got == 1 && c == '!';
    }

    struct Outcome {
        // 0 body returned; 10 + kind: it threw that StoreError; 1 it threw something else;
        // other: the child broke
        int exitCode;
        std::string report;
    };
    Outcome finish() {
        std::string report;
        char buffer[256];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            report.append(buffer, static_cast<std::size_t>(got));
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), report};
    }

    static int exitCodeOf(StoreErrorKind kind) { return 10 + static_cast<int>(kind); }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

}  // namespace qcf::test
