#include "store/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "store/store_error.h"

namespace qcf {

namespace {

using Clock = std::chrono::steady_clock;

// Another copy of the program holds a lock only for one read or one write, so a wait longer than
// this means something else holds the file.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockRetry = std::chrono::milliseconds(20);

std::string nameOf(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name.empty() ? path.string() : name;
}

std::string reason(int err) { return std::system_category().message(err); }

// Closes a descriptor on every way out unless released.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void waitForLock(int fd, int operation, const std::filesystem::path& path, Clock::time_point deadline) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return;
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) throw StoreError("Cannot lock " + nameOf(path) + ": " + reason(err));
        if (Clock::now() >= deadline) throw StoreError(nameOf(path) + " is in use by another program");
        std::this_thread::sleep_for(kLockRetry);
    }
}

// True when the descriptor still refers to the file that `path` names. A writer replaces a file
// by renaming a new one over it, so a lock won on the old one protects nothing.
bool stillNamedBy(int fd, const std::filesystem::path& path) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0) return false;
    if (::stat(path.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Opens `path` and locks it, trying again while the file is being replaced under us.
int openLocked(const std::filesystem::path& path, int flags, int operation) {
    const auto deadline = Clock::now() + kLockWait;
    for (;;) {
        int fd = -1;
        do {
            fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT && (flags & O_CREAT) == 0) throw StoreError("File not found");
            throw StoreError("Cannot open " + nameOf(path) + ": " + reason(err));
        }
        FdGuard guard(fd);
        waitForLock(fd, operation, path, deadline);
        if (stillNamedBy(fd, path)) return guard.release();
        if (Clock::now() >= deadline) throw StoreError(nameOf(path) + " is in use by another program");
    }
}

std::string readAll(int fd, const std::filesystem::path& path) {
    std::string bytes;
    std::vector<char> buffer(64 * 1024);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw StoreError("Cannot read " + nameOf(path) + ": " + reason(errno));
        }
        if (got == 0) return bytes;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
}

// 0 on success, else the errno of the failed write.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

}  // namespace

std::string readFileLocked(const std::filesystem::path& path) {
    FdGuard fd(openLocked(path, O_RDONLY, LOCK_SH));
    return readAll(fd.get(), path);
}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& path)
    : path_(path), fd_(openLocked(path, O_RDWR | O_CREAT, LOCK_EX)) {}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string ExclusiveFileLock::read() const { return readAll(fd_, path_); }

void ExclusiveFileLock::replace(std::string_view bytes) {
    const std::string name = nameOf(path_);
    std::filesystem::path dir = path_.parent_path();
    if (dir.empty()) dir = ".";
    std::string tempName = (dir / ("." + name + ".XXXXXX")).string();

    const int tempFd = ::mkstemp(tempName.data());
    if (tempFd < 0) throw StoreError("Could not save " + name + ": " + reason(errno));
    FdGuard temp(tempFd);
    auto fail = [&](int err) {
        ::close(temp.release());
        ::unlink(tempName.c_str());
        throw StoreError("Could not save " + name + ": " + reason(err));
    };

    // The new file takes the place of the old one, so it keeps the old one's permissions.
    struct stat old {};
    if (::fstat(fd_, &old) != 0) fail(errno);
    if (::fchmod(tempFd, old.st_mode & 07777) != 0) fail(errno);
    if (::fchown(tempFd, old.st_uid, old.st_gid) != 0) {
        // Only the owner or root may give a file away; the saving user then owns it.
    }
    if (const int err = writeAll(tempFd, bytes); err != 0) fail(err);
    if (::fsync(tempFd) != 0) fail(errno);
    // Lock the new file before it gets the name, so the lock covers whatever the path names
    // until this object ends. Nobody else knows the temporary's name, so this cannot wait.
    if (::flock(tempFd, LOCK_EX | LOCK_NB) != 0) fail(errno);
    if (::rename(tempName.c_str(), path_.c_str()) != 0) fail(errno);

    ::close(fd_);
    fd_ = temp.release();

    // Make the rename itself survive a crash.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) throw StoreError("Could not save " + name + ": " + reason(errno));
    FdGuard dirGuard(dirFd);
    if (::fsync(dirFd) != 0 && errno != EINVAL) {
        // EINVAL: a file system that cannot sync a directory; the rename is all it offers.
        throw StoreError("Could not save " + name + ": " + reason(errno));
    }
}

void replaceFileLocked(const std::filesystem::path& path, std::string_view bytes) {
    ExclusiveFileLock lock(path);
    lock.replace(bytes);
}

}  // namespace qcf
