#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace twotaps {

/// The stored preferences: a persistent store of integers and strings by key, kept as
/// "preferences.json" in the data directory and replaced atomically on every change. An absent
/// integer reads 0, an absent string reads "". A file that cannot be read or parsed is logged
/// with its path and the reason and read as empty: a damaged one (not JSON, over 1 MiB, not a
/// regular file) is set aside as "preferences.json.corrupt"; one that cannot be read (no
/// permission, a directory) is left as it is, and changes are then kept for this run only.
class Preferences {
public:
    /// Loads the store of `directory` (creating nothing until the first change).
    void open(const std::filesystem::path& directory);
    /// A store that is never written (tests).
    void openInMemory();
    /// Replaces the values with those of `text` in the file's format (a JSON object of integers
    /// and strings; other values are logged and skipped), without touching any file. False, and
    /// no values, when `text` is not a JSON object.
    bool loadText(std::string_view text);

    int32_t getInt(const std::string& key) const;
    void setInt(const std::string& key, int32_t value);
    std::string getString(const std::string& key) const;
    void setString(const std::string& key, const std::string& value);
    bool hasKey(const std::string& key) const { return values_.count(key) > 0; }

    /// What a store holds, by key.
    using Values = std::map<std::string, std::variant<int32_t, std::string>>;
    /// The values in the text of a preferences file, or nothing when it is not a JSON object.
    /// Keys whose value is neither a 32-bit integer nor a text are left out and named in `ignored`.
    [[nodiscard]] static std::optional<Values> decode(std::string_view text, std::vector<std::string>& ignored);
    /// The text the store is saved as; decode reads it back to the same values (bytes that are not
    /// UTF-8 are saved as U+FFFD).
    [[nodiscard]] static std::string encode(const Values& values);

private:
    void save() const;
    Values values_;
    std::filesystem::path file_;
};

}  // namespace twotaps
