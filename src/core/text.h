#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace twotaps {

/// Decimal text of an integer: plain digits, a leading minus when negative, no separators.
[[nodiscard]] std::string decimal(int64_t value);

/// Why an integer parse failed, for log lines.
enum class ParseError { Empty, NotANumber, OutOfRange };
const char* describe(ParseError error);

/// The whole text as a 32-bit signed decimal integer with an optional sign; white space around it
/// is tolerated, anything else is an error ("12\n" → 12; "1 2", "", "abc", "2147483648" → error).
struct ParsedInt {
    std::optional<int32_t> value;
    ParseError error = ParseError::Empty;
    explicit operator bool() const { return value.has_value(); }
};
[[nodiscard]] ParsedInt parseInt32(std::string_view text);

/// White space (ASCII and the Unicode spaces of UTF-8 text) removed from both ends.
[[nodiscard]] std::string_view trim(std::string_view text);

/// Length of UTF-8 text in UTF-16 code units (characters beyond the basic plane count 2).
/// Invalid bytes count as one unit each (they are shown as U+FFFD).
[[nodiscard]] int utf16Length(std::string_view utf8);
/// The longest prefix of `utf8` whose UTF-16 length is at most `units`, cut at a character boundary.
[[nodiscard]] std::string utf16Prefix(std::string_view utf8, int units);
/// `utf8` with every invalid byte sequence replaced by U+FFFD.
[[nodiscard]] std::string sanitizeUtf8(std::string_view text);
/// Removes the last whole character (for backspace).
[[nodiscard]] std::string dropLastCharacter(std::string_view utf8);
/// Byte index of the character boundary `characters` whole characters after (or, negative,
/// before) byte `index` of valid UTF-8, stopping at either end.
[[nodiscard]] size_t stepCharacters(std::string_view utf8, size_t index, int characters);
/// True when the first letter of the text is a right-to-left one (Hebrew, Arabic, ...): the
/// paragraph reads from the right, so the arrow keys step through it the other way.
[[nodiscard]] bool readsRightToLeft(std::string_view utf8);

/// Shortest text that reads back as the same 32-bit float ("0.1", "2.4999995", "3").
[[nodiscard]] std::string shortestFloat(float value);
/// Shortest text that reads back as the same double ("1", "0.5", "1E+20" style avoided: "1e+20").
[[nodiscard]] std::string shortestDouble(double value);

/// Replaces "{0}", "{1}", ... with the given texts (the composite format the game's texts use).
[[nodiscard]] std::string format(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace twotaps
