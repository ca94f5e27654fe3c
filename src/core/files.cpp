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
#include <mutex>
#include <set>

namespace twotaps::files {

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

/// Paths found unreadable in this run: nothing may be written over them.
struct Unreadable {
    std::mutex mutex;
    std::set<std::string> paths;
};
Unreadable& unreadable() {
    static Unreadable u;
    return u;
}
std::string key(const std::filesystem::path& path) { return std::filesystem::absolute(path).lexically_normal(); }

ReadResult fail(const std::filesystem::path& path, ReadStatus status, std::string error) {
    if (status == ReadStatus::Unreadable) {
        Unreadable& u = unreadable();
        std::lock_guard lock(u.mutex);
        u.paths.insert(key(path));
    }
    return {std::nullopt, std::move(error), status};
}

bool isUnreadable(const std::filesystem::path& path) {
    Unreadable& u = unreadable();
    std::lock_guard lock(u.mutex);
    return u.paths.count(key(path)) > 0;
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

/// Writes all of `bytes` to `fd`, flushes and closes it; the reason on failure (fd closed).
std::optional<std::string> writeAndClose(int fd, std::string_view bytes) {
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
    if (::fsync(fd) != 0) {
        const std::string reason = "cannot flush: " + reasonOf(errno);
        ::close(fd);
        return reason;
    }
    if (::close(fd) != 0) return "cannot close: " + reasonOf(errno);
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

ReadResult readFile(const std::filesystem::path& path, size_t limit) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        const int error = errno;
        if (error == ENOENT) return fail(path, ReadStatus::Missing, "there is no such file");
        return fail(path, ReadStatus::Unreadable, "cannot open the file: " + reasonOf(error));
    }
    // Checked before opening: opening a FIFO waits for a writer, opening a device may do anything.
    if (auto refused = refuseType(path, before.st_mode, static_cast<size_t>(before.st_size), limit)) return *refused;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return fail(path, error == ENOENT ? ReadStatus::Missing : ReadStatus::Unreadable,
                    "cannot open the file: " + reasonOf(error));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) opened.st_mode = 0;
    if (auto refused = refuseType(path, opened.st_mode, static_cast<size_t>(opened.st_size), limit)) {
        ::close(fd);
        return *refused;
    }
    int error = 0;
    std::string bytes = readBytes(fd, limit, error);
    ::close(fd);
    if (error != 0) return fail(path, ReadStatus::Unreadable, "read error: " + reasonOf(error));
    if (bytes.size() > limit)
        return fail(path, ReadStatus::Damaged, "it is larger than its limit of " + std::to_string(limit) + " bytes");
    return {std::move(bytes), {}, ReadStatus::Ok};
}

std::optional<std::string> writeAtomic(const std::filesystem::path& path, std::string_view bytes) {
    if (isUnreadable(path))
        return path.string() + " could not be read in this run, so it is left as it is until the next start";
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = directory / temporaryName(path);
        // O_EXCL and O_NOFOLLOW: a file or link planted at the temporary name is never followed.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return "cannot create " + temp.string() + ": " + reasonOf(errno);
    if (std::optional<std::string> error = writeAndClose(fd, bytes)) {
        ::unlink(temp.c_str());
        return temp.string() + ": " + *error;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string reason = reasonOf(errno);
        ::unlink(temp.c_str());
        return "cannot replace " + path.string() + ": " + reason;
    }
    flushDirectory(directory);
    return std::nullopt;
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
    if (fd_ >= 0) ::close(fd_);
}

Result<DirectoryLock> DirectoryLock::acquire(const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / "twotaps.lock";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return twotaps::fail("cannot open the lock file " + file.string() + ": " + reasonOf(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        return twotaps::fail(why == EWOULDBLOCK ? "the data directory " + directory.string() +
                                                      " is in use by another twotaps (it holds " + file.string() + ")"
                                                : "cannot lock " + file.string() + ": " + reasonOf(why));
    }
    DirectoryLock lock;
    lock.fd_ = fd;
    return lock;
}

std::filesystem::path defaultDataDirectory() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "twotaps";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "twotaps";
    return std::filesystem::current_path() / "twotaps-data";
}

}  // namespace twotaps::files
