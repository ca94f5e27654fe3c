// preferences.json: whatever the file holds, reading it never fails badly, and what is read is
// written back as text that reads back to the same values. A store of any values (names and
// texts of any bytes) is written as a file that reads back.
#include <cstdint>

#include "core/preferences.h"
#include "core/text.h"
#include "fuzz_support.h"

using twotaps::Preferences;

namespace {

/// A store made from the input: parts alternate key, value; a value of up to 4 bytes whose first
/// byte is 'i' is an integer.
Preferences::Values storeFrom(std::string_view text) {
    Preferences::Values values;
    const std::vector<std::string> parts = twotaps::fuzz::splitAtNul(text);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string& value = parts[i + 1];
        if (!value.empty() && value[0] == 'i' && value.size() <= 5) {
            int32_t number = 0;
            for (const char c : value.substr(1))
                number = static_cast<int32_t>(number * 131u + static_cast<unsigned char>(c));
            values[parts[i]] = number;
        } else {
            values[parts[i]] = value;
        }
    }
    return values;
}

Preferences::Values sanitized(const Preferences::Values& values) {
    Preferences::Values out;
    for (const auto& [key, value] : values) {
        if (const auto* text = std::get_if<std::string>(&value))
            out[twotaps::sanitizeUtf8(key)] = twotaps::sanitizeUtf8(*text);
        else
            out[twotaps::sanitizeUtf8(key)] = value;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    twotaps::fuzz::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using twotaps::fuzz::check;
    const std::string_view text = twotaps::fuzz::textOf(data, size);
    std::vector<std::string> ignored;
    const std::optional<Preferences::Values> read = Preferences::decode(text, ignored);
    if (read) {
        std::vector<std::string> again;
        const std::optional<Preferences::Values> back = Preferences::decode(Preferences::encode(*read), again);
        check(back.has_value() && *back == *read && again.empty(), "what was read is saved and reads back the same");
    }

    // Write, then read: valid UTF-8 comes back exactly; other bytes as U+FFFD, never a damaged file.
    const Preferences::Values store = sanitized(storeFrom(text));
    std::vector<std::string> none;
    const std::optional<Preferences::Values> back = Preferences::decode(Preferences::encode(store), none);
    check(back.has_value() && *back == store && none.empty(), "a saved store reads back the same");
    const Preferences::Values raw = storeFrom(text);
    check(Preferences::decode(Preferences::encode(raw), none).has_value(),
          "a store of any bytes saves as a readable file");
    return 0;
}
