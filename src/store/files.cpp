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

StoreError ioError(const std::string& what, const std::filesystem::path& path, int err) {
    return StoreError(StoreErrorKind::Io, what + " " + nameOf(path) + ": " + reason(err));
}

StoreError busyError(const std::filesystem::path& path) {
    return StoreError(StoreErrorKind::Busy, nameOf(path) + " is in use by another program");
}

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

// The temporary file a save writes before it takes the old file's place. It is removed on every
// way out (an error, an exception, a failed rename) unless the rename succeeded.
class TempFile {
public:
    TempFile(const std::filesystem::path& dir, const std::string& stem, const std::filesystem::path& shownAs)
        : name_((dir / ("." + stem + ".XXXXXX")).string()), fd_(::mkstemp(name_.data())) {
        if (fd_.get() < 0) throw ioError("Could not save", shownAs, errno);
    }
    ~TempFile() {
        if (!renamed_) ::unlink(name_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }
    // The rename succeeded: the file is no longer temporary, and its descriptor goes to the caller.
    int renamedTo() {
        renamed_ = true;
        return fd_.release();
    }

private:
    std::string name_;
    FdGuard fd_;
    bool renamed_ = false;
};

void waitForLock(int fd, int operation, const std::filesystem::path& path, Clock::time_point deadline) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return;
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) throw ioError("Cannot lock", path, err);
        if (Clock::now() >= deadline) throw busyError(path);
        std::this_thread::sleep_for(kLockRetry);
    }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when the descriptor still refers to the file that `path` names. A writer replaces a file
// by renaming a new one over it, and a failed first append removes the file it made, so a lock
// won on the old one protects nothing.
bool stillNamedBy(int fd, const std::filesystem::path& path) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0) return false;
    if (::stat(path.c_str(), &named) != 0) return false;
    return sameFile(opened, named);
}

int openRetryingSignals(const std::filesystem::path& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens `path`; with `created`, a missing file is made, and *created says whether this call made
// it (so that a failed first write can take it away again). Without, a missing file is NotFound.
int openFile(const std::filesystem::path& path, int flags, bool* created) {
    if (created != nullptr) *created = false;
    int fd = openRetryingSignals(path, flags);
    if (fd < 0 && errno == ENOENT && created != nullptr) {
        fd = openRetryingSignals(path, flags | O_CREAT | O_EXCL);
        if (fd >= 0) {
            *created = true;
        } else if (errno == EEXIST) {
            // Made by someone else meanwhile, or a link to a file yet to be made: the plain
            // create opens the one or makes the other.
            fd = openRetryingSignals(path, flags | O_CREAT);
        }
    }
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT && created == nullptr) throw StoreError(StoreErrorKind::NotFound, "File not found");
        throw ioError("Cannot open", path, err);
    }
    return fd;
}

// Opens `path` and locks it, trying again while the file is being replaced under us.
int openLocked(const std::filesystem::path& path, int flags, int operation, bool* created) {
    const auto deadline = Clock::now() + kLockWait;
    for (;;) {
        FdGuard guard(openFile(path, flags, created));
        waitForLock(guard.get(), operation, path, deadline);
        if (stillNamedBy(guard.get(), path)) return guard.release();
        if (Clock::now() >= deadline) throw busyError(path);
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
            throw ioError("Cannot read", path, errno);
        }
        if (got == 0) return bytes;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
}


// 0 on success, else the errno. EINVAL: a file system that cannot sync a directory; the rename
// or the new name is then all it offers.
int syncDirectory(int dirFd) {
    if (::fsync(dirFd) == 0 || errno == EINVAL) return 0;
    return errno;
}

int openDirectory(const std::filesystem::path& dir) {
    return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::filesystem::path directoryOf(const std::filesystem::path& path) {
    std::filesystem::path dir = path.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

}  // namespace

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that takes nothing would loop for ever.
        if (put == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

std::string readFileLocked(const std::filesystem::path& path) {
    FdGuard fd(openLocked(path, O_RDONLY, LOCK_SH, nullptr));
    return readAll(fd.get(), path);
}

SharedFileLock::SharedFileLock(const std::filesystem::path& path)
    : path_(path), fd_(openLocked(path, O_RDONLY, LOCK_SH, nullptr)) {}

SharedFileLock::~SharedFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string SharedFileLock::read() const { return readAll(fd_, path_); }

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& path, IfMissing ifMissing) : path_(path) {
    fd_ = openLocked(path, O_RDWR, LOCK_EX, ifMissing == IfMissing::Create ? &created_ : nullptr);
}

ExclusiveFileLock::~ExclusiveFileLock() {
    // An empty file made only to be locked goes again when its save failed, so the directory
    // is left as it was.
    if (fd_ >= 0 && created_ && stillNamedBy(fd_, path_)) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
}

std::string ExclusiveFileLock::read() const { return readAll(fd_, path_); }

void ExclusiveFileLock::replace(std::string_view bytes) {
    auto fail = [&](int err) { throw ioError("Could not save", path_, err); };

    // A data file may be a symbolic link to a file kept elsewhere. Renaming onto the link would
    // replace the link by a plain file and leave the real file behind, so the new file goes
    // beside the link's target and takes the target's place.
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path_, ec);
    if (ec) fail(ec.value());
    struct stat old {};
    struct stat named {};
    if (::fstat(fd_, &old) != 0) fail(errno);
    if (::stat(target.c_str(), &named) != 0) fail(errno);
    // The lock guarantees this; a mismatch means something outside the program moved files.
    if (!sameFile(old, named)) fail(ESTALE);

    const std::filesystem::path dir = directoryOf(target);
    TempFile temp(dir, target.filename().string(), path_);

    // The new file takes the place of the old one, so it keeps the old one's permissions.
    if (::fchmod(temp.fd(), old.st_mode & 07777) != 0) fail(errno);
    if (::fchown(temp.fd(), old.st_uid, old.st_gid) != 0) {
        // Only the owner or root may give a file away; the saving user then owns it.
    }
    if (const int err = writeAll(temp.fd(), bytes); err != 0) fail(err);
    if (::fsync(temp.fd()) != 0) fail(errno);
    // Lock the new file before it gets the name, so the lock covers whatever the path names
    // until this object ends. Nobody else knows the temporary's name, so this cannot wait.
    if (::flock(temp.fd(), LOCK_EX | LOCK_NB) != 0) fail(errno);
    FdGuard dirFd(openDirectory(dir));
    if (dirFd.get() < 0) fail(errno);
    if (::rename(temp.name().c_str(), target.c_str()) != 0) fail(errno);

    ::close(fd_);
    fd_ = temp.renamedTo();
    created_ = false;

    // Make the rename itself survive a crash. The new contents are in place already, so a
    // failure here is reported but leaves nothing to clean up.
    if (const int err = syncDirectory(dirFd.get()); err != 0) fail(err);
}

void replaceFileLocked(const std::filesystem::path& path, std::string_view bytes, IfMissing ifMissing) {
    ExclusiveFileLock lock(path, ifMissing);
    lock.replace(bytes);
}

void appendFileLocked(const std::filesystem::path& path, std::string_view bytes) {
    bool created = false;
    FdGuard fd(openLocked(path, O_RDWR | O_APPEND, LOCK_EX, &created));
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) throw ioError("Could not save", path, errno);

    int err = writeAll(fd.get(), bytes);
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (err != 0) {
        // Part of the bytes may be in: take them back under the lock, so that no reader ever sees
        // half a line. A file this call made goes again, as if the append had never started.
        if (created && before.st_size == 0) {
            ::unlink(path.c_str());
        } else {
            while (::ftruncate(fd.get(), before.st_size) != 0 && errno == EINTR) {
            }
            if (::fsync(fd.get()) != 0) {
                // The error already being reported is the one that matters.
            }
        }
        throw ioError("Could not save", path, err);
    }
    if (created) {
        FdGuard dirFd(openDirectory(directoryOf(path)));
        if (dirFd.get() < 0) throw ioError("Could not save", path, errno);
        if (const int dirErr = syncDirectory(dirFd.get()); dirErr != 0) throw ioError("Could not save", path, dirErr);
    }
}

}  // namespace qcf
