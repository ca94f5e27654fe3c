#include "core/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace twotaps::files {

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

/// Paths nothing may be written over in this run, each with the reason: found unreadable (it may
/// be fine at the next start), or damaged and not set aside (its bytes are all there is).
struct Kept {
    std::mutex mutex;
    std::map<std::string, std::string> paths;
};
Kept& kept() {
    static Kept k;
    return k;
}
std::string key(const std::filesystem::path& path) { return std::filesystem::absolute(path).lexically_normal(); }

void keep(const std::filesystem::path& path, std::string why) {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    k.paths.emplace(key(path), std::move(why));
}

std::optional<std::string> keptReason(const std::filesystem::path& path) {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    const auto it = k.paths.find(key(path));
    if (it == k.paths.end()) return std::nullopt;
    return path.string() + " " + it->second + ", so it is left as it is until the next start";
}

ReadResult fail(const std::filesystem::path& path, ReadStatus status, std::string error) {
    if (status == ReadStatus::Unreadable) keep(path, "could not be read in this run");
    return {std::nullopt, std::move(error), status};
}

/// What a file that is not a regular one is, for a refusal ("a pipe").
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

/// Why a file of this type is not read, or nothing for a regular file.
std::optional<ReadResult> refuseType(const std::filesystem::path& path, mode_t mode, size_t size, size_t limit) {
    if (S_ISDIR(mode)) return fail(path, ReadStatus::Unreadable, "it is a directory, not a file");
    if (!S_ISREG(mode))
        return fail(path, ReadStatus::Damaged, "it is not a regular file (a pipe, device or socket); it is not read");
    if (size > limit)
        return fail(path, ReadStatus::Damaged, "it is larger than its limit of " + std::to_string(limit) + " bytes");
    return std::nullopt;
}

std::string readBytes(int fd, size_t limit, int& error) {
    std::string out;
    char buffer[65536];
    while (out.size() <= limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

std::string temporaryName(const std::filesystem::path& path) {
    static std::atomic<uint64_t> counter{0};
    uint64_t bits = static_cast<uint64_t>(::getpid()) * 0x9e3779b97f4a7c15ULL;
    bits ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    bits ^= (++counter) * 0xbf58476d1ce4e5b9ULL;
    static const char* hex = "0123456789abcdef";
    std::string tag;
    for (int i = 0; i < 16; ++i, bits >>= 4) tag += hex[bits & 15u];
    return "." + path.filename().string() + "." + tag + ".tmp";
}

bool isTemporaryName(const std::string& name) {
    if (name.size() < 23 || name.front() != '.' || !name.ends_with(".tmp")) return false;
    const std::string tag = name.substr(name.size() - 21, 17);
    if (tag.front() != '.') return false;
    for (size_t i = 1; i < tag.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(tag[i]))) return false;
    return true;
}

/// Writes all of `bytes` to `fd`, flushes it to the disk when `flush` (a regular file; a pipe or
/// a device has nothing to flush) and closes it; the reason on failure (fd closed either way).
std::optional<std::string> writeAndClose(int fd, std::string_view bytes, bool flush) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string reason = "cannot write: " + reasonOf(errno);
            ::close(fd);
            return reason;
        }
        written += static_cast<size_t>(n);
    }
    if (flush && ::fsync(fd) != 0) {
        const std::string reason = "cannot flush: " + reasonOf(errno);
        ::close(fd);
        return reason;
    }
    if (::close(fd) != 0) return "cannot close: " + reasonOf(errno);
    return std::nullopt;
}

/// Writes into the pipe or character device at `path` as it is, never creating or replacing it.
std::optional<std::string> writeThrough(const std::filesystem::path& path, std::string_view bytes) {
    // Not blocking: a pipe that no process reads is refused at once (ENXIO) instead of waited for.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO) return path.string() + " is a pipe that no process reads; nothing was written";
        return "cannot open " + path.string() + ": " + reasonOf(errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !(S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode))) {
        ::close(fd);
        return path.string() + " changed while it was opened; nothing was written";
    }
    // From here on a slow reader makes the write wait, as for any output.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (std::optional<std::string> error = writeAndClose(fd, bytes, false)) return path.string() + ": " + *error;
    return std::nullopt;
}

/// What writeAtomic replaces for `path`: the path itself, or the regular file a link names; the
/// reason when it is neither a regular file nor absent.
std::optional<std::string> replaceTarget(const std::filesystem::path& path, std::filesystem::path& target) {
    target = path;
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return "cannot check " + path.string() + ": " + reasonOf(errno);
    }
    if (S_ISLNK(found.st_mode)) {
        std::error_code ec;
        target = std::filesystem::canonical(path, ec);
        if (ec) return path.string() + " is a symbolic link to nothing (" + ec.message() + "); it is not replaced";
        if (::stat(target.c_str(), &found) != 0) return "cannot check " + target.string() + ": " + reasonOf(errno);
    }
    if (!S_ISREG(found.st_mode)) return path.string() + " is " + kindOf(found.st_mode) + "; it is not replaced";
    return std::nullopt;
}

void flushDirectory(const std::filesystem::path& directory) {
    // Makes the rename itself durable; a file system that cannot flush a directory still renamed.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Opened openForReading(const std::filesystem::path& path, size_t limit) {
    auto refusal = [](ReadResult&& refused) { return Opened{-1, std::move(refused.error), refused.status}; };
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        const int error = errno;
        if (error == ENOENT) return refusal(fail(path, ReadStatus::Missing, "there is no such file"));
        return refusal(fail(path, ReadStatus::Unreadable, "cannot open the file: " + reasonOf(error)));
    }
    // Checked before opening: opening a FIFO waits for a writer, opening a device may do anything.
    if (auto refused = refuseType(path, before.st_mode, static_cast<size_t>(before.st_size), limit))
        return refusal(std::move(*refused));
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return refusal(fail(path, error == ENOENT ? ReadStatus::Missing : ReadStatus::Unreadable,
                            "cannot open the file: " + reasonOf(error)));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) opened.st_mode = 0;
    if (auto refused = refuseType(path, opened.st_mode, static_cast<size_t>(opened.st_size), limit)) {
        ::close(fd);
        return refusal(std::move(*refused));
    }
    // A regular file: reads need not wait, so they may block like any other.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {fd, {}, ReadStatus::Ok};
}

ReadResult readFile(const std::filesystem::path& path, size_t limit) {
    const Opened opened = openForReading(path, limit);
    if (opened.fd < 0) return {std::nullopt, opened.error, opened.status};
    const int fd = opened.fd;
    int error = 0;
    std::string bytes = readBytes(fd, limit, error);
    ::close(fd);
    if (error != 0) return fail(path, ReadStatus::Unreadable, "read error: " + reasonOf(error));
    if (bytes.size() > limit)
        return fail(path, ReadStatus::Damaged, "it is larger than its limit of " + std::to_string(limit) + " bytes");
    return {std::move(bytes), {}, ReadStatus::Ok};
}

std::optional<std::string> writeAtomic(const std::filesystem::path& path, std::string_view bytes) {
    if (std::optional<std::string> refused = keptReason(path)) return refused;
    std::filesystem::path target;
    if (std::optional<std::string> refused = replaceTarget(path, target)) return refused;
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = directory / temporaryName(target);
        // O_EXCL and O_NOFOLLOW: a file or link planted at the temporary name is never followed.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return "cannot create " + temp.string() + ": " + reasonOf(errno);
    if (std::optional<std::string> error = writeAndClose(fd, bytes, true)) {
        ::unlink(temp.c_str());
        return temp.string() + ": " + *error;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string reason = reasonOf(errno);
        ::unlink(temp.c_str());
        return "cannot replace " + target.string() + ": " + reason;
    }
    flushDirectory(directory);
    return std::nullopt;
}

Status writeOutput(const std::filesystem::path& path, std::string_view bytes) {
    auto status = [](std::optional<std::string> error) { return error ? Status(twotaps::fail(*error)) : Status(); };
    struct stat found {};
    if (::stat(path.c_str(), &found) != 0) {
        // Nothing there (or a link to nothing, which writeAtomic refuses).
        if (errno == ENOENT) return status(writeAtomic(path, bytes));
        return twotaps::fail("cannot check " + path.string() + ": " + reasonOf(errno));
    }
    if (S_ISREG(found.st_mode)) return status(writeAtomic(path, bytes));
    if (S_ISFIFO(found.st_mode) || S_ISCHR(found.st_mode)) return status(writeThrough(path, bytes));
    return twotaps::fail(path.string() + " is " + kindOf(found.st_mode) + "; nothing was written");
}

bool exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool setAside(const std::filesystem::path& path) {
    std::filesystem::path aside = path;
    aside += ".corrupt";
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (ec) keep(path, "is damaged and could not be set aside as " + aside.filename().string());
    return !ec;
}

int removeStaleTemporaries(const std::filesystem::path& directory) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code typeError;
        if (!isTemporaryName(name) || !entry.is_regular_file(typeError) || entry.is_symlink(typeError)) continue;
        if (std::filesystem::remove(entry.path(), typeError)) ++removed;
    }
    return removed;
}

DirectoryLock::~DirectoryLock() {
    if (fileFd_ >= 0) ::close(fileFd_);
    if (fd_ >= 0) ::close(fd_);
}

namespace {

/// Takes an exclusive lock on `fd` without waiting; the reason (in use, or another error).
std::optional<std::string> lockOrSay(int fd, const std::filesystem::path& directory, const std::string& what) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
    if (errno == EWOULDBLOCK) return "the data directory " + directory.string() + " is in use by another twotaps";
    return "cannot lock " + what + ": " + reasonOf(errno);
}

}  // namespace

Result<DirectoryLock> DirectoryLock::acquire(const std::filesystem::path& directory) {
    // The folder itself is locked: removing or replacing the lock file cannot let a second
    // process in.
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return twotaps::fail("cannot open the data directory " + directory.string() + ": " + reasonOf(errno));
    if (auto refused = lockOrSay(dirFd, directory, "the data directory " + directory.string())) {
        ::close(dirFd);
        return twotaps::fail(*refused);
    }
    // twotaps.lock too, which earlier versions lock instead of the folder.
    const std::filesystem::path file = directory / "twotaps.lock";
    const int fileFd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fileFd < 0) {
        const std::string reason = reasonOf(errno);
        ::close(dirFd);
        return twotaps::fail("cannot open the lock file " + file.string() + ": " + reason);
    }
    if (auto refused = lockOrSay(fileFd, directory, file.string())) {
        ::close(fileFd);
        ::close(dirFd);
        return twotaps::fail(*refused + " (it holds " + file.string() + ")");
    }
    DirectoryLock lock;
    lock.fd_ = dirFd;
    lock.fileFd_ = fileFd;
    return lock;
}

std::filesystem::path defaultDataDirectory() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "twotaps";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "twotaps";
    return std::filesystem::current_path() / "twotaps-data";
}

}  // namespace twotaps::files
