#include "local/load_save_check.h"

#include <algorithm>

#include "core/engine.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"

namespace twotaps {

namespace {

/// Logs why a save file failed and raises the error that ends the calling hook.
[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    const std::string line = "Save file " + path + " " + reason;
    log::error(line);
    throw SaveFileError(line);
}

/// A file whose content was read and is unusable is kept aside as NAME.corrupt, so that the next
/// save cannot lose it (one that cannot be moved stays, and no save replaces it in this run);
/// then the error is raised as for any other failure.
[[noreturn]] void failDamaged(const std::filesystem::path& path, const std::string& reason) {
    const std::string aside = path.filename().string() + ".corrupt";
    const bool moved = files::setAside(path);
    fail(path.string(), reason + (moved ? "; it is kept as " + aside
                                        : "; it could not be set aside as " + aside +
                                              ", so it is left as it is and not written over in this run"));
}

// A save file lives directly in the data directory: a name that climbs out of it or into a
// sub-folder is refused rather than followed.
bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; });
}

}  // namespace

void LoadSaveCheck::awake() {
    // A component added at run time has no file name yet; its owner sets one and calls
    // loadDataBefore itself.
    if (filename.empty()) return;
    loadDataBefore(defaultValue);
}

std::filesystem::path LoadSaveCheck::pathOf(const std::string& name) const {
    std::filesystem::path path = engine().device().dataDirectory() / name;
    if (!isPlainFileName(name)) fail(path.string(), "has no plain file name (\"" + name + "\"): refused");
    return path;
}

void LoadSaveCheck::loadDataBefore(const std::string& value) {
    if (files::exists(pathOf(filename))) return;
    Save(value);
}

void LoadSaveCheck::Save(std::string_view bytes) {
    const std::filesystem::path path = pathOf(filename);
    log::info(path.string());
    if (std::optional<std::string> error = files::writeAtomic(path, bytes))
        fail(path.string(), "cannot be written: " + *error);
    log::info("Saved");
}

std::string LoadSaveCheck::Load(const std::string& name) {
    const std::filesystem::path path = pathOf(name);
    files::ReadResult read = files::readFile(path, files::kSaveFileLimit);
    if (read.status == files::ReadStatus::Damaged) failDamaged(path, "is damaged: " + read.error);
    // A missing or unreadable file is not damaged: it is left as it is (and, when unreadable, not
    // written over during this run).
    if (!read) fail(path.string(), "cannot be read: " + read.error);
    return std::move(*read.bytes);
}

void LoadSaveCheck::beforeSave(int32_t scoreOfPlayer, int32_t highScore) {
    const int32_t best = std::max(scoreOfPlayer, highScore);
    log::info("Diem cao nhat = " + decimal(best));
    Save(decimal(best));
}

void LoadSaveCheck::beforeSaveText(const std::string& value) { Save(value); }

void LoadSaveCheck::beforeSaveSettingSound(const std::string& _value) { Save(_value); }

int32_t LoadSaveCheck::loadInt() {
    const std::string text = sanitizeUtf8(Load(filename));
    const ParsedInt parsed = parseInt32(text);
    if (!parsed) failDamaged(path(), std::string("does not hold a whole number: ") + describe(parsed.error));
    return *parsed.value;
}

int32_t LoadSaveCheck::beforeLoad() { return loadInt(); }

int32_t LoadSaveCheck::BeforeLoadSettingSound() { return loadInt(); }

std::string LoadSaveCheck::BeforeLoadText() { return sanitizeUtf8(Load(filename)); }

std::optional<int32_t> LoadSaveCheck::tryBeforeLoad() {
    try {
        return loadInt();
    } catch (const SaveFileError&) {
        return std::nullopt;  // already logged
    }
}

}  // namespace twotaps
