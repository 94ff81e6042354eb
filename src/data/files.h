#pragma once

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

// `token` as it can be shown in a message: at most 40 bytes, those outside printable ASCII
// written as \xNN, "..." when cut short.
std::string printableToken(std::string_view token);

// True when both paths name one existing file (same device and inode, so links count too).
bool sameFile(const std::string& a, const std::string& b);

} // namespace brevold
