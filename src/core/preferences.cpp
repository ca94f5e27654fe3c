/*
 * Holds settings in a map and rewrites the whole JSON file after each set call. The path doubles
 * as the write switch: while file_ is empty, save does nothing, and open clears it when writing
 * would destroy a file it could not read. Loading goes through decode and saving through encode,
 * neither of which touches the store.
 */
#include "core/preferences.h"

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/log.h"

namespace twotaps {

void Preferences::openInMemory() {
    values_.clear();
    file_.clear();
}

void Preferences::open(const std::filesystem::path& directory) {
    values_.clear();
    file_ = directory / "preferences.json";
    const files::ReadResult read = files::readFile(file_, files::kSettingsFileLimit);
    // Not an error: file_ stays set, so the first change creates the file.
    if (read.status == files::ReadStatus::Missing) return;
    if (read.status == files::ReadStatus::Unreadable) {
        log::error("Preferences: cannot read " + file_.string() + " (" + read.error +
                   "); starting empty, the file is left as it is and changes are kept for this run only");
        // The file may still hold good values, and the next set call would replace it with a
        // nearly empty store.
        file_.clear();
        return;
    }
    std::string problem = read.error;
    if (read) {
        if (loadText(*read.bytes)) return;
        problem = "not a JSON object";
    }
    // Once the damaged file is out of the way the path is kept, so later changes are saved to a
    // new file.
    if (files::setAside(file_)) {
        log::error("Preferences: cannot read " + file_.string() + " (" + problem +
                   "); starting empty, the damaged file is kept as preferences.json.corrupt");
        return;
    }
    log::error("Preferences: cannot read " + file_.string() + " (" + problem +
               "); starting empty, the damaged file could not be set aside as preferences.json.corrupt, so it is "
               "left as it is and changes are kept for this run only");
    file_.clear();
}

bool Preferences::loadText(std::string_view text) {
    values_.clear();
    std::vector<std::string> ignored;
    std::optional<Values> decoded = decode(text, ignored);
    if (!decoded) return false;
    for (const std::string& key : ignored)
        log::error("Preferences: " + file_.string() + ": the value of \"" + log::excerpt(key) +
                   "\" is neither an integer nor a string; it is ignored");
    values_ = std::move(*decoded);
    return true;
}

// A key that holds a string reads as 0, like an absent one; hasKey tells a stored 0 from no value.
int32_t Preferences::getInt(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return 0;
    if (const auto* v = std::get_if<int32_t>(&it->second)) return *v;
    return 0;
}

void Preferences::setInt(const std::string& key, int32_t value) {
    values_[key] = value;
    save();
}

std::string Preferences::getString(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return {};
    if (const auto* v = std::get_if<std::string>(&it->second)) return *v;
    return {};
}

void Preferences::setString(const std::string& key, const std::string& value) {
    values_[key] = value;
    save();
}

std::optional<Preferences::Values> Preferences::decode(std::string_view text, std::vector<std::string>& ignored) {
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    Values values;
    for (const auto& [key, value] : parsed.items()) {
        // The type test comes first because get throws on a value that is not a number. 2147483648
        // is out of range and 3.0 is floating-point, so both keys end up in ignored.
        if (value.is_number_integer() && value.get<int64_t>() >= INT32_MIN && value.get<int64_t>() <= INT32_MAX)
            values[key] = static_cast<int32_t>(value.get<int64_t>());
        else if (value.is_string())
            values[key] = value.get<std::string>();
        else
            ignored.push_back(key);
    }
    return values;
}

std::string Preferences::encode(const Values& values) {
    // Starts as an object so that an empty store is saved as {} and not as null, which decode
    // would reject.
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        if (const auto* i = std::get_if<int32_t>(&value))
            out[key] = *i;
        else
            out[key] = std::get<std::string>(value);
    }
    // Without the replace handler, dump throws on a string that is not valid UTF-8.
    return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// A failed write is only logged; the value stays in memory and the next change writes the full map
// again.
void Preferences::save() const {
    if (file_.empty()) return;
    if (auto error = files::writeAtomic(file_, encode(values_)))
        log::error("Preferences: cannot save " + file_.string() + ": " + *error);
}

}  // namespace twotaps
