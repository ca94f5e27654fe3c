// The integer parse of save files ("Score2.txt", the gem and sound-settings files) against a
// plain reference, and the round trip integer → decimal text → integer.
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/text.h"
#include "fuzz_support.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/// What the parse must give: the trimmed text as an optional sign and digits, in range.
std::optional<int32_t> reference(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value <= INT64_C(1) << 40) value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace twotaps;
    const std::string_view text = fuzz::textOf(data, size);
    const ParsedInt parsed = parseInt32(text);
    fuzz::check(parsed.value == reference(text), "parseInt32 agrees with the reference");
    if (parsed) fuzz::check(parseInt32(decimal(*parsed.value)).value == parsed.value, "decimal text reads back");

    if (size >= 4) {
        int32_t value = 0;
        std::memcpy(&value, data, 4);
        const std::string written = decimal(value);
        fuzz::check(parseInt32(written).value == value, "a value's decimal text reads back as the value");
        const std::string_view digits = std::string_view(written).substr(value < 0 ? 1 : 0);
        fuzz::check(!digits.empty() && (digits == "0" || digits[0] != '0'), "no leading zeros");
    }
    return 0;
}
