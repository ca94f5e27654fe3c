#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/component.h"

namespace twotaps {

/// Raised by the save-file operations when a file cannot be read, written or parsed. The engine's
/// hook runner logs it and ends the hook or handler that called; the save component has already
/// written its own line naming the file's path and the reason.
class SaveFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Keeps one value as plain UTF-8 text in one file of the persistent data directory: exactly the
/// value's bytes, no line end, no header. Integers are stored as their decimal text. Every write
/// replaces the file atomically, so a crash leaves the old or the new value, never a torn file.
class LoadSaveCheck final : public Component {
public:
    /// Name of the save file inside the data directory, without any directory part.
    std::string filename;
    /// Written to the file at creation when the file does not exist yet.
    std::string defaultValue = "0";

    /// Writes `value` to the save file if no file exists yet; an existing file is left untouched.
    void loadDataBefore(const std::string& value);
    /// Replaces the save file with exactly `bytes`. Logs the full path, then "Saved".
    void Save(std::string_view bytes);
    /// The whole content of the data directory's file `name`.
    [[nodiscard]] std::string Load(const std::string& name);

    /// Writes the decimal text of the larger of the two scores.
    void beforeSave(int32_t scoreOfPlayer, int32_t highScore);
    void beforeSaveText(const std::string& value);
    /// Writes the settings code ("11", "10", "01" or "00").
    void beforeSaveSettingSound(const std::string& _value);

    /// The save file parsed as a whole 32-bit decimal integer (white space around it allowed).
    [[nodiscard]] int32_t beforeLoad();
    /// The save file's text as it is.
    [[nodiscard]] std::string BeforeLoadText();
    /// The settings code read back as an integer ("01" reads 1, "00" reads 0).
    [[nodiscard]] int32_t BeforeLoadSettingSound();

    /// Like beforeLoad, for callers that keep a fallback: nothing instead of an error (the
    /// failure is logged just the same).
    [[nodiscard]] std::optional<int32_t> tryBeforeLoad();

    /// Where the save file lives: data directory / filename.
    [[nodiscard]] std::filesystem::path path() const { return pathOf(filename); }

protected:
    void awake() override;

private:
    [[nodiscard]] std::filesystem::path pathOf(const std::string& name) const;
    [[nodiscard]] int32_t loadInt();
};

}  // namespace twotaps
