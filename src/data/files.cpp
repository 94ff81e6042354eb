#include "files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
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

// The temporaries of `base` are ".BASE.tmp-PID-N": nothing else matches, not even those of
// another target whose name starts with `base`.
std::string temporaryPrefix(const std::string& base) { return "." + base + ".tmp-"; }

bool isTemporaryOf(std::string_view name, const std::string& prefix)
{
    if (name.substr(0, prefix.size()) != prefix)
        return false;
    name.remove_prefix(prefix.size());
    const auto dash = name.find('-');
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

// True while `name` is the regular file open at `fd`.
bool stillNamed(int fd, const std::string& name)
{
    struct stat held{}, named{};
    return ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::lstat(name.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Removes the temporaries a killed save to `folder`/`base` left behind. A writer holds the
// lock of its temporary until the rename, so one whose lock can be taken has no writer left;
// one that cannot be opened or locked (another user's, a file system without locks) stays.
void removeLeftTemporaries(const std::string& folder, const std::string& base)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const std::string prefix = temporaryPrefix(base);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryOf(entry->d_name, prefix))
            continue;
        const std::string name = folder + "/" + entry->d_name;
        Descriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && stillNamed(fd.get(), name))
            ::unlink(name.c_str());
    }
    ::closedir(dir);
}

// Cleans the folder of `target` once per process: what a killed process left is there from
// the start, and a checkpoint saved every few seconds should not read its folder each time.
void removeLeftTemporariesOnce(const std::string& folder, const std::string& base)
{
    static std::mutex mutex;
    static std::set<std::string> cleaned;
    const std::lock_guard<std::mutex> lock(mutex);
    if (cleaned.insert(folder + "/" + base).second)
        removeLeftTemporaries(folder, base);
}

// A new file beside `target`, created with the usual mode (0666 less the umask) and locked
// until it is closed.
int createTemporary(const std::string& target, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    const std::string folder = folderOf(target);
    const std::string base = target.substr(target.find_last_of('/') + 1);
    removeLeftTemporariesOnce(folder, base);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/" + temporaryPrefix(base) + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return fd;
        // A cleaner may have taken it between the two calls, to remove it: another name is
        // tried. Where locks are not supported nothing removes it either.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (stillNamed(fd, name))
                return fd;
        } else if (errno == EWOULDBLOCK) {
            ::unlink(name.c_str());
        } else {
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// The file the symbolic link `path` names when that file does not exist, in `target`: links to
// links are followed; `path` itself when it is no link. False, errno set, on a loop.
bool danglingLinkTarget(const std::string& path, std::string& target)
{
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::string link(PATH_MAX, '\0');
        const ssize_t len = ::readlink(target.c_str(), link.data(), link.size());
        if (len < 0)
            return false;
        link.resize(std::size_t(len));
        target = !link.empty() && link.front() == '/' ? link : folderOf(target) + "/" + link;
    }
    errno = ELOOP;
    return false;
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
            throw FileError(tooLargeReason(limit));
        bytes.append(buf, std::size_t(got));
    }
}

std::string tooLargeReason(std::size_t limit) { return "File too large (over " + std::to_string(limit) + " bytes)."; }

namespace {

// The file a save to `path` replaces and its status, `exists` when there is one; a link is
// followed, so the file it names is replaced and the link stays; a dangling one too, so the
// file it names is created. The reason when it cannot be.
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
    } else if (!danglingLinkTarget(path, target)) {
        return writeReason(errno);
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
    // Holds the temporary's lock once `fd` is closed, until the rename has taken its name.
    const Descriptor lock(::dup(fd.get()));
    auto fail = [&](std::string reason) -> std::optional<std::string> {
        ::close(fd.release());
        ::unlink(temporary.c_str());
        return reason;
    };
    if (lock.get() < 0)
        return fail(writeReason(errno));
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
