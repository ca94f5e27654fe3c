#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace twotaps::files {

/// The whole content of a file, or why it could not be read.
struct ReadResult {
    std::optional<std::string> bytes;
    std::string error;
    explicit operator bool() const { return bytes.has_value(); }
};
[[nodiscard]] ReadResult readAll(const std::filesystem::path& path);

/// Replaces `path` atomically: writes a temporary file in the same directory, flushes it to the
/// disk and renames it over `path`, so a crash or a full disk leaves the old or the new content,
/// never a torn one. Returns the reason on failure (and leaves the old file untouched).
[[nodiscard]] std::optional<std::string> writeAtomic(const std::filesystem::path& path, std::string_view bytes);

bool exists(const std::filesystem::path& path);

/// Moves a damaged file aside to `path` + ".corrupt" (replacing an earlier one) so that nothing
/// is silently lost. Returns false if it could not be moved.
bool setAside(const std::filesystem::path& path);

/// The platform's per-user data directory for the app ($XDG_DATA_HOME/twotaps, else
/// ~/.local/share/twotaps).
std::filesystem::path defaultDataDirectory();

}  // namespace twotaps::files
