#pragma once
// Locked reading, atomic replacing and appending of whole data files.
//
// Locks are advisory (flock) and always taken in one order: the index QCF.DAT first, then a card
// file or a log file. Nothing that holds a card or log lock asks for the index lock.
#include <filesystem>
#include <string>
#include <string_view>

namespace qcf {

// Writes all of `bytes`, going on after interrupted and partial writes: 0, or the errno of the
// write that failed.
int writeAll(int fd, std::string_view bytes);

// What a writer does when its file does not exist. The index is never created by the program:
// a missing one means it was moved or deleted, and a new empty one would reuse card numbers.
enum class IfMissing { Create, Fail };

// Every open below is of a regular file (or a link to one), made without blocking: a FIFO, a
// device or a directory in a data file's place is StoreError Io "Cannot open NAME: ...".

// Reads a whole file while holding a shared lock on it (writers wait).
// A missing file: StoreError NotFound "File not found".
std::string readFileLocked(const std::filesystem::path& path);

// An exclusive lock on a data file, held while it lives. Readers and other writers of the same
// file wait until it is released. A missing file gives StoreError NotFound "File not found", or
// with IfMissing::Create is read as empty and made by replace(), whole, by a rename: a file is
// never made empty only to be locked, which a kill would leave behind.
class ExclusiveFileLock {
public:
    ExclusiveFileLock(const std::filesystem::path& path, IfMissing ifMissing);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
    // The file's contents as they stand under the lock.
    std::string read() const;
    // Replaces the file atomically: temporary file beside it, flushed, renamed over it. When the
    // path is a symbolic link, the file it points to is replaced and the link stays.
    // On failure the temporary is gone, the old file stays byte for byte, and StoreError (Io)
    // says what went wrong. The lock then covers the new file until this object ends.
    void replace(std::string_view bytes);
    // Whether the file is there (always, after replace()).
    bool exists() const { return fd_ >= 0; }
    // Removes the file, the removal made to survive a crash; a missing file stays missing. A
    // replace() after it makes the file again, whole. Failure is StoreError Io, the file kept.
    void remove();

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// A shared lock on a data file, held while it lives: writers wait, other readers do not. For a
// reader that must see several files as of one moment (the index, then the cards it lists).
// A missing file is StoreError NotFound "File not found".
class SharedFileLock {
public:
    explicit SharedFileLock(const std::filesystem::path& path);
    ~SharedFileLock();
    SharedFileLock(const SharedFileLock&) = delete;
    SharedFileLock& operator=(const SharedFileLock&) = delete;
    // The file's contents as they stand under the lock.
    std::string read() const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Replaces a whole file atomically under an exclusive lock.
void replaceFileLocked(const std::filesystem::path& path, std::string_view bytes, IfMissing ifMissing);

// Removes the hidden temporary files (".QCF3.DAT.a1b2c3") that a save killed before its rename
// left in `dir`. A save holds its temporary's lock until the rename, so one that another copy
// is still writing is never removed. Returns how many went.
int removeStaleTemporaries(const std::filesystem::path& dir);

// Adds bytes at the end of a file under an exclusive lock, creating the file when missing; the
// file is never rewritten or shortened. On failure the file is as it was (a file this call
// created is removed again) and StoreError (Io) says what went wrong.
void appendFileLocked(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qcf
