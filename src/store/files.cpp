#include "store/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// The temporary file a save writes before it takes the old file's place. It is removed on every
// way out (an error, an exception, a failed rename) unless the rename succeeded. A kill leaves it
// behind; its writer holds a lock on it from the moment it exists, so removeStaleTemporaries can
// tell a left-over one from one being written.
class TempFile {
public:
    TempFile(const std::filesystem::path& dir, const std::string& stem, const std::filesystem::path& shownAs)
        : fd_(makeLocked(dir, stem, shownAs, name_)) {}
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
    // Makes and locks a new temporary; its name goes to `name`.
    static int makeLocked(const std::filesystem::path& dir, const std::string& stem,
                          const std::filesystem::path& shownAs, std::string& name) {
        for (;;) {
            name = (dir / ("." + stem + ".XXXXXX")).string();
            FdGuard fd(::mkstemp(name.data()));
            if (fd.get() < 0) throw ioError("Could not save", shownAs, errno);
            // Between mkstemp and the lock, a clean-up may take the new file for a left-over one
            // and remove it: then it is no longer named, and another one is made.
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && stillNamedBy(fd.get(), name)) return fd.release();
        }
    }

    std::string name_;  // declared before fd_: makeLocked fills it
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

// O_NOCTTY: a terminal device in a data file's place must not become the program's terminal
// in the moment before it is refused.
int openRetryingSignals(const std::filesystem::path& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The open file's status; anything but a regular file is refused by name.
struct stat requireRegular(int fd, const std::filesystem::path& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw ioError("Cannot open", path, errno);
    if (!S_ISREG(st.st_mode)) {
        throw StoreError(StoreErrorKind::Io, "Cannot open " + nameOf(path) + ": Not a regular file");
    }
    return st;
}

// Opens `path`, which must be a regular file (or a link to one); a missing file is NotFound.
// The open does not block: a FIFO waits for a writer and a device may wait for its hardware,
// and either would hang the program with no key to get out. Such a file is refused by name.
int openFile(const std::filesystem::path& path, int flags) {
    FdGuard fd(openRetryingSignals(path, flags | O_NONBLOCK));
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ENOENT) throw StoreError(StoreErrorKind::NotFound, "File not found");
        throw ioError("Cannot open", path, err);
    }
    requireRegular(fd.get(), path);
    return fd.release();
}

// Opens `path` and locks it, trying again while the file is being replaced under us.
int openLocked(const std::filesystem::path& path, int flags, int operation) {
    const auto deadline = Clock::now() + kLockWait;
    for (;;) {
        FdGuard guard(openFile(path, flags));
        waitForLock(guard.get(), operation, path, deadline);
        if (stillNamedBy(guard.get(), path)) return guard.release();
        if (Clock::now() >= deadline) throw busyError(path);
    }
}

std::string readAll(int fd, const std::filesystem::path& path) {
    // Read straight into the result, sized to the file (one byte more, to see the end in the
    // same read): a fixed buffer beside it stayed as dirty heap after every small read.
    struct stat st {};
    std::size_t chunk = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
    std::string bytes;
    off_t offset = 0;
    for (;;) {
        const std::size_t have = bytes.size();
        bytes.resize(have + chunk);
        const ssize_t got = ::pread(fd, bytes.data() + have, chunk, offset);
        if (got < 0) {
            bytes.resize(have);
            if (errno == EINTR) continue;
            throw ioError("Cannot read", path, errno);
        }
        bytes.resize(have + static_cast<std::size_t>(got));
        if (got == 0) return bytes;
        offset += got;
        // A file that grew since the fstat is read on in growing steps.
        chunk = std::max<std::size_t>(4096, bytes.size());
    }
}


// 0 on success, else the errno. EINVAL: a file system that cannot sync a directory; the rename
// or the new name is then all it offers.
int syncDirectory(int dirFd) {
    if (::fsync(dirFd) == 0 || errno == EINVAL) return 0;
    return errno;
}

mode_t currentUmask() {
    // umask can only be read by setting it; the program has a single thread while it saves.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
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
    FdGuard fd(openLocked(path, O_RDONLY, LOCK_SH));
    return readAll(fd.get(), path);
}

SharedFileLock::SharedFileLock(const std::filesystem::path& path)
    : path_(path), fd_(openLocked(path, O_RDONLY, LOCK_SH)) {}

SharedFileLock::~SharedFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string SharedFileLock::read() const { return readAll(fd_, path_); }

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& path, IfMissing ifMissing) : path_(path) {
    try {
        fd_ = openLocked(path, O_RDWR, LOCK_EX);
    } catch (const StoreError& e) {
        // A missing file is not made here: an empty file that a kill left behind would be a
        // card file that cannot be read. replace() puts the whole file in place by a rename.
        if (e.kind() != StoreErrorKind::NotFound || ifMissing == IfMissing::Fail) throw;
        FdGuard dirFd(openDirectory(directoryOf(path)));
        if (dirFd.get() < 0) throw ioError("Cannot open", path, errno);
    }
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string ExclusiveFileLock::read() const { return fd_ >= 0 ? readAll(fd_, path_) : std::string(); }

namespace {

// Where a new file named by `path` is to be made: the path itself, or the file a symbolic link
// there points to.
std::filesystem::path whereToMake(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) return path;
    const std::filesystem::path to = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    return to.is_absolute() ? to : directoryOf(path) / to;
}

// Gives the temporary `from` the name `to` only when nothing has that name: another writer
// that made the file meanwhile keeps it. False when the name was taken.
bool renameIfFree(const std::string& from, const std::filesystem::path& to, const std::filesystem::path& shownAs) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EEXIST) return false;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without the no-replace rename: a hard link fails on a taken name too.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        err = errno;
        if (err == EEXIST) return false;
    }
    throw ioError("Could not save", shownAs, err);
}

}  // namespace

void ExclusiveFileLock::replace(std::string_view bytes) {
    auto fail = [&](int err) { throw ioError("Could not save", path_, err); };

    if (fd_ < 0) {
        // The file was missing when this lock was taken. It comes into being whole, or not at all.
        const std::filesystem::path target = whereToMake(path_);
        const std::filesystem::path dir = directoryOf(target);
        TempFile temp(dir, target.filename().string(), path_);
        if (::fchmod(temp.fd(), 0666 & ~currentUmask()) != 0) fail(errno);
        if (const int err = writeAll(temp.fd(), bytes); err != 0) fail(err);
        if (::fsync(temp.fd()) != 0) fail(errno);
        FdGuard dirFd(openDirectory(dir));
        if (dirFd.get() < 0) fail(errno);
        if (!renameIfFree(temp.name(), target, path_)) {
            // Someone made the file meanwhile: lock it and replace it as any other.
            fd_ = openLocked(path_, O_RDWR, LOCK_EX);
            replace(bytes);
            return;
        }
        fd_ = temp.renamedTo();
        if (const int err = syncDirectory(dirFd.get()); err != 0) fail(err);
        return;
    }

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
    // The temporary is locked since it was made, so the lock covers whatever the path names
    // until this object ends.
    FdGuard dirFd(openDirectory(dir));
    if (dirFd.get() < 0) fail(errno);
    if (::rename(temp.name().c_str(), target.c_str()) != 0) fail(errno);

    ::close(fd_);
    fd_ = temp.renamedTo();

    // Make the rename itself survive a crash. The new contents are in place already, so a
    // failure here is reported but leaves nothing to clean up.
    if (const int err = syncDirectory(dirFd.get()); err != 0) fail(err);
}

void ExclusiveFileLock::remove() {
    if (fd_ < 0) return;
    FdGuard dirFd(openDirectory(directoryOf(path_)));
    if (dirFd.get() < 0) throw ioError("Could not remove", path_, errno);
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) throw ioError("Could not remove", path_, errno);
    // The lock goes with the file; whoever waited for it finds the name gone.
    ::close(fd_);
    fd_ = -1;
    if (const int err = syncDirectory(dirFd.get()); err != 0) throw ioError("Could not remove", path_, err);
}

void replaceFileLocked(const std::filesystem::path& path, std::string_view bytes, IfMissing ifMissing) {
    ExclusiveFileLock lock(path, ifMissing);
    lock.replace(bytes);
}

namespace {

// Opens and locks `path` for appending, making it when missing; *created says whether this
// call made it.
int openForAppend(const std::filesystem::path& path, bool* created) {
    *created = false;
    const auto deadline = Clock::now() + kLockWait;
    for (;;) {
        try {
            return openLocked(path, O_RDWR | O_APPEND, LOCK_EX);
        } catch (const StoreError& e) {
            if (e.kind() != StoreErrorKind::NotFound) throw;
        }
        // O_EXCL makes a new file only; a link to a file yet to be made needs the plain create.
        int fd = openRetryingSignals(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL);
        int err = errno;
        std::error_code ec;
        if (fd < 0 && err == EEXIST && std::filesystem::is_symlink(path, ec)) {
            fd = openRetryingSignals(path, O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK);
            err = errno;
        }
        if (fd < 0) {
            if (err == EEXIST && Clock::now() < deadline) continue;  // made by someone else meanwhile
            throw ioError("Cannot open", path, err);
        }
        FdGuard guard(fd);
        const struct stat st = requireRegular(fd, path);
        waitForLock(fd, LOCK_EX, path, deadline);
        if (stillNamedBy(fd, path)) {
            *created = st.st_size == 0;
            return guard.release();
        }
        if (Clock::now() >= deadline) throw busyError(path);
    }
}

}  // namespace

void appendFileLocked(const std::filesystem::path& path, std::string_view bytes) {
    bool created = false;
    FdGuard fd(openForAppend(path, &created));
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

namespace {

// A name that a save of one of the data files gives its temporary: "." + QCF....DAT + "." and
// the six characters mkstemp adds.
bool isDataTemporaryName(std::string_view name) {
    constexpr std::size_t kSuffix = 7;  // ".XXXXXX"
    if (name.size() < 1 + 3 + 4 + kSuffix || name.front() != '.') return false;
    const std::string_view stem = name.substr(1, name.size() - 1 - kSuffix);
    if (name[name.size() - kSuffix] != '.') return false;
    return stem.starts_with("QCF") && stem.ends_with(".DAT");
}

}  // namespace

int removeStaleTemporaries(const std::filesystem::path& dir) {
    int removed = 0;
    // Listed with getdents64 into a buffer on the stack: opendir's 32 KiB buffer would stay as
    // dirty heap in a program that otherwise keeps little. Best effort: a directory that cannot
    // be listed keeps its left-overs, and the program goes on.
    FdGuard dirFd(openRetryingSignals(dir, O_RDONLY | O_DIRECTORY));
    if (dirFd.get() < 0) return 0;
    alignas(8) char buffer[4096];
    for (;;) {
        const ssize_t got = ::getdents64(dirFd.get(), buffer, sizeof buffer);
        if (got <= 0) return removed;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            if (!isDataTemporaryName(name)) continue;
            const std::filesystem::path path = dir / name;
            const int fd = openRetryingSignals(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
            if (fd < 0) continue;
            FdGuard guard(fd);
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // A writer holds its temporary's lock from the moment it makes it until the rename:
            // a lock this call can take belongs to a writer that is gone.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
            if (stillNamedBy(fd, path) && ::unlink(path.c_str()) == 0) ++removed;
        }
    }
}

}  // namespace qcf
