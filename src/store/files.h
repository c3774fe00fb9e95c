#pragma once
// Locked reading and atomic replacing of whole data files.
#include <filesystem>
#include <string>
#include <string_view>

namespace qcf {

// Reads a whole file while holding a shared lock on it (writers wait).
// A missing file: StoreError("File not found").
std::string readFileLocked(const std::filesystem::path& path);

// An exclusive lock on a data file (created empty when missing), held while it lives.
// Readers and other writers of the same file wait until it is released.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::filesystem::path& path);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
    // The file's contents as they stand under the lock.
    std::string read() const;
    // Replaces the file atomically: temporary file beside it, flushed, renamed over it.
    // On failure the old file stays whole and StoreError says what went wrong. The lock then
    // covers the new file until this object ends.
    void replace(std::string_view bytes);

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Replaces a whole file atomically under an exclusive lock.
void replaceFileLocked(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qcf
