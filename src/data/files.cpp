#include "files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace brevold {
namespace {

// Closes a descriptor with its scope unless released.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file beside `target`, created with the usual mode (0666 less the umask).
int createTemporary(const std::string& target, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(target);
    const std::string base = target.substr(target.find_last_of('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/." + base + ".tmp" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The system's text for a failed write: a missing file is no reason there, so ENOENT keeps
// its own text (a folder that does not exist).
std::string writeReason(int err) { return std::string(std::strerror(err)) + "."; }

std::optional<std::string> writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return writeReason(errno);
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return std::nullopt;
}

} // namespace

std::string systemReason(int err)
{
    if (err == ENOENT)
        return "File not found.";
    return std::string(std::strerror(err)) + ".";
}

int openRegularFile(const std::string& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        throw FileError(systemReason(errno));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        throw FileError(systemReason(errno));
    if (S_ISDIR(st.st_mode))
        throw FileError(systemReason(EISDIR));
    if (!S_ISREG(st.st_mode))
        throw FileError("Not a regular file.");
    return fd.release();
}

std::string readSmallFile(const std::string& path, std::size_t limit)
{
    Descriptor fd(openRegularFile(path));
    std::string bytes;
    char buf[1 << 14];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(systemReason(errno));
        }
        if (got == 0)
            return bytes;
        if (bytes.size() + std::size_t(got) > limit)
            throw FileError("File too large (over " + std::to_string(limit) + " bytes).");
        bytes.append(buf, std::size_t(got));
    }
}

namespace {

// The file a save to `path` replaces and its status, `exists` when there is one; a link is
// followed, so the file it names is replaced and the link stays. The reason when it cannot be.
std::optional<std::string> saveTarget(const std::string& path, std::string& target, struct stat& st, bool& exists)
{
    target = path;
    exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return writeReason(EISDIR);
        if (!S_ISREG(st.st_mode))
            return std::string("Not a regular file.");
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr)
            return writeReason(errno);
        target = resolved;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> saveRefusal(const std::string& path)
{
    std::string target;
    struct stat st{};
    bool exists = false;
    if (auto reason = saveTarget(path, target, st, exists))
        return reason;
    std::string temporary;
    const int fd = createTemporary(target, temporary);
    if (fd < 0)
        return writeReason(errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::nullopt;
}

std::optional<std::string> writeFileReplacing(const std::string& path, std::string_view bytes)
{
    std::string target;
    struct stat st{};
    bool exists = false;
    if (auto reason = saveTarget(path, target, st, exists))
        return reason;

    std::string temporary;
    Descriptor fd(createTemporary(target, temporary));
    if (fd.get() < 0)
        return writeReason(errno);
    auto fail = [&](std::string reason) -> std::optional<std::string> {
        ::close(fd.release());
        ::unlink(temporary.c_str());
        return reason;
    };
    if (exists && ::fchmod(fd.get(), st.st_mode & 07777) != 0)
        return fail(writeReason(errno));
    if (auto reason = writeAll(fd.get(), bytes))
        return fail(*reason);
    if (::fsync(fd.get()) != 0)
        return fail(writeReason(errno));
    if (::close(fd.release()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return writeReason(err);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        return writeReason(err);
    }
    return std::nullopt;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool samePlace(const std::string& a, const std::string& b)
{
    if (sameFile(a, b))
        return true;
    // Made absolute first: a relative path of which no part exists stays relative otherwise.
    auto place = [](const std::string& p, bool& ok) {
        std::error_code e1, e2;
        const auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(p, e1), e2);
        ok = !e1 && !e2;
        return full;
    };
    bool okA = false, okB = false;
    const auto pa = place(a, okA), pb = place(b, okB);
    return okA && okB && pa == pb;
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1))
{
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool FileLock::tryLock(const std::string& path)
{
    release();
    // A holder removes the file while it still has the lock: whoever locked the removed file
    // finds the path naming another one (or none) and starts again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
        if (fd.get() < 0)
            throw FileError(errno == ELOOP ? std::string("Not a regular file.") : writeReason(errno));
        struct stat locked{};
        if (::fstat(fd.get(), &locked) != 0)
            throw FileError(writeReason(errno));
        if (!S_ISREG(locked.st_mode))
            throw FileError("Not a regular file.");
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                return false;
            throw FileError(writeReason(errno));
        }
        struct stat named{};
        if (::lstat(path.c_str(), &named) != 0 || named.st_dev != locked.st_dev || named.st_ino != locked.st_ino)
            continue;
        if (::fstat(fd.get(), &locked) != 0 || locked.st_size != 0)
            throw FileError("Not empty, so not a lock file of this program.");
        path_ = path;
        fd_ = fd.release();
        return true;
    }
    throw FileError("Removed as often as it was locked.");
}

void FileLock::release()
{
    if (fd_ < 0)
        return;
    struct stat locked{}, named{};
    if (::fstat(fd_, &locked) == 0 && ::lstat(path_.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
        named.st_ino == locked.st_ino)
        ::unlink(path_.c_str());
    ::close(std::exchange(fd_, -1));
}

} // namespace brevold
