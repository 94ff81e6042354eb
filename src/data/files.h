#pragma once

#include "printable.h" // the messages about files quote names and tokens

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevold {

// A file that could not be read or written. what() is the reason as the user sees it, a
// sentence ending in a full stop ("File not found.", "Is a directory.", the system's text).
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most bytes a data file of any format may hold: far more than 1000 objects of 100
// attributes need, and a bound on what a mistaken file costs to read.
inline constexpr std::size_t kMaxDataFileBytes = std::size_t(32) << 20;

// The reason for errno `err` in the program's words: "File not found." for ENOENT, else the
// system's text with a full stop.
std::string systemReason(int err);

// Opens `path` for reading without blocking and returns its descriptor. A directory, FIFO or
// device is refused ("Is a directory.", "Not a regular file."), since it may never end or
// never answer. Throws FileError.
int openRegularFile(const std::string& path);

// The whole of a regular file of at most `limit` bytes. Throws FileError, also when the file
// is larger ("File too large (over N bytes).").
std::string readSmallFile(const std::string& path, std::size_t limit);

// The reason given for a file over `limit` bytes: "File too large (over N bytes).".
std::string tooLargeReason(std::size_t limit);

// Replaces the file at `path` (following a symbolic link to its target) with `bytes`: they are
// written to a new file in the same folder, flushed to the disk and renamed over the target,
// which keeps its permissions. On failure the target is left as it was and the reason is
// returned; an existing target that is not a regular file is refused.
std::optional<std::string> writeFileReplacing(const std::string& path, std::string_view bytes);

// Why no file can be saved at `path` as writeFileReplacing saves it, or nothing: a new file is
// created beside the target (the file a link names) and removed again. An existing target that
// is not a regular file is refused as writeFileReplacing refuses it.
std::optional<std::string> saveRefusal(const std::string& path);

// An exclusive lock (flock) on the file at `path`, held while the object lives. The file is
// created empty where it is missing and removed when the lock is let go, so it is never left
// behind but by a killed process (whose lock the system lets go); a taker checks after locking
// that the path still names the file it locked, else one remover and a later creator could
// both hold "the" lock.
class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock() { release(); }

    // Takes the lock without waiting: false when another holder has it. Throws FileError, also
    // for a file at `path` that is not an empty regular file (none this program made).
    bool tryLock(const std::string& path);
    bool held() const { return fd_ >= 0; }
    // Removes the file and lets go of the lock; nothing when none is held.
    void release();

private:
    std::string path_;
    int fd_ = -1;
};

// True when both paths name one existing file (same device and inode, so links count too).
bool sameFile(const std::string& a, const std::string& b);
// sameFile, or both name the same place where no file is yet (a file one of them would create
// is then the other's).
bool samePlace(const std::string& a, const std::string& b);

} // namespace brevold
