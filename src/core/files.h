#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace twotaps::files {

/// How a read ended. Only `Damaged` means that the file's content is unusable and may be set
/// aside: a special file (FIFO, device, socket) or a file over its size limit. A file that is
/// missing or cannot be read (no permission, a directory, an I/O error) is not damaged: it may be
/// fine the next time, so it is left alone.
enum class ReadStatus { Ok, Missing, Unreadable, Damaged };

/// The whole content of a file, or why it could not be read.
struct ReadResult {
    std::optional<std::string> bytes;
    std::string error;
    ReadStatus status = ReadStatus::Ok;
    explicit operator bool() const { return bytes.has_value(); }
};

/// Size limits of the files the app reads, in bytes.
inline constexpr size_t kSaveFileLimit = 64 * 1024;              ///< one save value (Score2.txt, ...)
inline constexpr size_t kSmallFileLimit = 4 * 1024;              ///< device-id, push-token
inline constexpr size_t kSettingsFileLimit = 1024 * 1024;        ///< preferences.json, settings.json
inline constexpr size_t kScriptFileLimit = 64 * 1024 * 1024;     ///< an input script
inline constexpr size_t kDatabaseFileLimit = 512 * 1024 * 1024;  ///< the in-process database file

/// Reads a whole regular file of at most `limit` bytes. Never blocks on a FIFO and never reads
/// a device: such a file is refused as `Damaged` without being read, as is a file over the limit
/// (the error names the path and the limit). A symbolic link is followed to what it names.
/// A file that exists but cannot be read (`Unreadable`) is remembered for the rest of the run,
/// and writeAtomic refuses to replace it, so that a transient fault never costs its content.
[[nodiscard]] ReadResult readFile(const std::filesystem::path& path, size_t limit);

/// A file opened by openForReading: its descriptor (the caller closes it), or -1 and why not.
struct Opened {
    int fd = -1;
    std::string error;
    ReadStatus status = ReadStatus::Ok;
};

/// Opens a regular file of at most `limit` bytes to be read a piece at a time, with readFile's
/// refusals (a FIFO, a device, a file over the limit, a directory) and nothing read yet.
[[nodiscard]] Opened openForReading(const std::filesystem::path& path, size_t limit);

/// readFile with the largest limit (the database file's). Only tests use it, to read back what
/// the game wrote; the game's own reads each give their file its own limit.
[[nodiscard]] inline ReadResult readAll(const std::filesystem::path& path) {
    return readFile(path, kDatabaseFileLimit);
}

/// Replaces `path` atomically: writes a temporary file with a name of its own in the same
/// directory (created exclusively, never through a symbolic link), flushes it to the disk,
/// renames it over `path` and flushes the directory, so a crash or a full disk leaves the old or
/// the new content, never a torn one. Returns the reason on failure (and leaves the old file
/// untouched).
///
/// Only a regular file or nothing is replaced: a symbolic link that names a regular file keeps
/// pointing at it (that file is replaced, in its own directory); a directory, pipe, device,
/// socket or a link to nothing is left as it is and refused. Also refuses a path that readFile
/// found unreadable, or that setAside could not move, during this run.
[[nodiscard]] std::optional<std::string> writeAtomic(const std::filesystem::path& path, std::string_view bytes);

/// Writes an output the user named (a screenshot): a regular file or nothing is replaced as by
/// writeAtomic; a pipe or a character device (a terminal, /dev/null) is written through, never
/// replaced, and a pipe that no process reads is refused at once rather than waited for. Every
/// byte is checked to the end (written, flushed, closed); the reason on failure.
[[nodiscard]] Status writeOutput(const std::filesystem::path& path, std::string_view bytes);

/// True if a file or directory is at `path` (a link counts when what it names exists).
bool exists(const std::filesystem::path& path);

/// Moves a damaged file aside to `path` + ".corrupt" (replacing an earlier one) so that nothing
/// is silently lost. Returns false if it could not be moved (say NAME.corrupt is a directory):
/// then the damaged file stays where it is, and writeAtomic refuses to replace it for the rest
/// of the run, so its bytes are never lost either.
bool setAside(const std::filesystem::path& path);

/// Removes the temporary files that writeAtomic leaves behind when the process is killed in the
/// middle of a write. Only call it while holding the directory's lock. Returns how many went.
int removeStaleTemporaries(const std::filesystem::path& directory);

/// An advisory lock on a directory, held while the object lives, so that two processes never
/// share one data directory: flock on the directory itself (so deleting a file cannot release
/// it), and on DIR/twotaps.lock, which earlier versions lock.
class DirectoryLock {
public:
    DirectoryLock() = default;
    ~DirectoryLock();
    DirectoryLock(DirectoryLock&& other) noexcept : fd_(other.fd_), fileFd_(other.fileFd_) {
        other.fd_ = -1;
        other.fileFd_ = -1;
    }
    DirectoryLock& operator=(DirectoryLock&&) = delete;
    DirectoryLock(const DirectoryLock&) = delete;

    /// Takes the lock without waiting. A failure says why (another process holds it, or the lock
    /// file cannot be made).
    static Result<DirectoryLock> acquire(const std::filesystem::path& directory);
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    int fileFd_ = -1;
};

/// The platform's per-user data directory for the app ($XDG_DATA_HOME/twotaps, else
/// ~/.local/share/twotaps). A relative XDG_DATA_HOME is ignored, as the XDG base directory rules
/// say (it would name another folder in every working directory).
std::filesystem::path defaultDataDirectory();

}  // namespace twotaps::files
