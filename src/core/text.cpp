/*
 * Parses and prints numbers, fills numbered placeholders, and measures, cuts and repairs UTF-8
 * text. The UTF-16 counting, repair, backspace and direction code advance through decodeOne, which
 * consumes at least one byte even on bad input, so their loops end whatever the bytes. Trimming
 * matches spaces by their byte patterns instead, and stepCharacters looks at continuation bytes
 * alone. No state is shared between calls; trim returns a view into the caller's text, so that
 * text must outlive it.
 */
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace twotaps {

std::string decimal(int64_t value) { return std::to_string(value); }

const char* describe(ParseError error) {
    switch (error) {
        case ParseError::Empty:
            return "the text is empty";
        case ParseError::NotANumber:
            return "the text is not a decimal integer";
        case ParseError::OutOfRange:
            return "the number is outside the 32-bit range";
    }
    return "unknown";
}

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Length of a UTF-8 white-space character at the start of `s` (0 if none): ASCII spaces, NBSP,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+1680, U+0085.
size_t spaceAt(std::string_view s) {
    if (s.empty()) return 0;
    if (isAsciiSpace(s[0])) return 1;
    auto u = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() >= 2 && u(0) == 0xC2 && (u(1) == 0xA0 || u(1) == 0x85)) return 2;
    if (s.size() >= 3) {
        if (u(0) == 0xE2 && u(1) == 0x80 &&
            ((u(2) >= 0x80 && u(2) <= 0x8A) || u(2) == 0xA8 || u(2) == 0xA9 || u(2) == 0xAF))
            return 3;
        if (u(0) == 0xE2 && u(1) == 0x81 && u(2) == 0x9F) return 3;
        if (u(0) == 0xE3 && u(1) == 0x80 && u(2) == 0x80) return 3;
        if (u(0) == 0xE1 && u(1) == 0x9A && u(2) == 0x80) return 3;
    }
    return 0;
}

// Tries tails of one to three bytes and accepts one when spaceAt consumes it entirely. For text
// ending in C2 A0, the tail A0 gives 0 and the two-byte tail gives 2.
size_t spaceBefore(std::string_view s) {
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        const std::string_view tail = s.substr(s.size() - len);
        if (spaceAt(tail) == len) return len;
    }
    return 0;
}

// Decodes one character at the start of `s`; returns its byte length and code point, or
// length 1 and -1 for an invalid sequence.
std::pair<size_t, int32_t> decodeOne(std::string_view s) {
    // Needs a non-empty view, since the first byte is read unchecked.
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {1, b0};
    size_t len = 0;
    int32_t cp = 0;
    // Smallest code point this sequence length may carry; a lower one is an overlong form. C0 80
    // decodes to 0, below 0x80, and is rejected.
    int32_t min = 0;
    if ((b0 & 0xE0) == 0xC0)
        len = 2, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        len = 3, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        len = 4, cp = b0 & 0x07, min = 0x10000;
    else
        return {1, -1};
    if (s.size() < len) return {1, -1};
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return {1, -1};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {1, -1};
    return {len, cp};
}

}  // namespace

ParsedInt parseInt32(std::string_view text) {
    // Only ASCII white space may surround the number, as in the integer parse of save files.
    while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
    if (text.empty()) return {std::nullopt, ParseError::Empty};
    std::string_view digits = text;
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return {std::nullopt, ParseError::NotANumber};
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return {std::nullopt, ParseError::NotANumber};
        value = value * 10 + (c - '0');
        // Checked on each digit so that the next multiplication by ten fits in 64 bits, however
        // long the text. The extra 1 lets the magnitude 2147483648 through for the negative case;
        // the check after the sign is applied rejects it when positive.
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            return {std::nullopt, ParseError::OutOfRange};
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return {std::nullopt, ParseError::OutOfRange};
    // On success the error field still reads Empty, so it means something only when the value is
    // absent.
    return {static_cast<int32_t>(value), ParseError::Empty};
}

std::string_view trim(std::string_view text) {
    while (size_t n = spaceAt(text)) text.remove_prefix(n);
    while (size_t n = spaceBefore(text)) text.remove_suffix(n);
    return text;
}

int utf16Length(std::string_view utf8) {
    int units = 0;
    while (!utf8.empty()) {
        auto [len, cp] = decodeOne(utf8);
        units += cp >= 0x10000 ? 2 : 1;
        utf8.remove_prefix(len);
    }
    return units;
}

std::string utf16Prefix(std::string_view utf8, int units) {
    std::string out;
    int used = 0;
    while (!utf8.empty()) {
        auto [len, cp] = decodeOne(utf8);
        const int need = cp >= 0x10000 ? 2 : 1;
        // Stops at the first character that does not fit instead of trying later ones, so the
        // result stays a prefix. With units 2, "a" followed by an emoji gives "a", because 1 + 2
        // exceeds 2.
        if (used + need > units) break;
        used += need;
        out.append(utf8.substr(0, len));
        utf8.remove_prefix(len);
    }
    return out;
}

std::string sanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        auto [len, cp] = decodeOne(text);
        // One replacement for each rejected byte, because a failed decode advances by one: a
        // truncated E2 80 at the end becomes two U+FFFD.
        if (cp < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(0, len));
        text.remove_prefix(len);
    }
    return out;
}

std::string dropLastCharacter(std::string_view utf8) {
    if (utf8.empty()) return {};
    // Walk forward so that invalid bytes are removed one at a time, like the characters they show as.
    size_t lastStart = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        // After the loop this holds the start of the final character: for "aé" it takes the values
        // 0 and 1, and the result is "a".
        lastStart = pos;
        pos += decodeOne(utf8.substr(pos)).first;
    }
    return std::string(utf8.substr(0, lastStart));
}

size_t stepCharacters(std::string_view utf8, size_t index, int characters) {
    index = std::min(index, utf8.size());
    auto continuation = [&](size_t i) { return (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80; };
    for (; characters > 0 && index < utf8.size(); --characters) {
        // Leaves the current byte first, then passes continuation bytes, so an index inside a
        // character lands on the next boundary.
        ++index;
        while (index < utf8.size() && continuation(index)) ++index;
    }
    for (; characters < 0 && index > 0; ++characters) {
        --index;
        while (index > 0 && continuation(index)) --index;
    }
    return index;
}

bool readsRightToLeft(std::string_view utf8) {
    for (size_t pos = 0; pos < utf8.size();) {
        const auto [len, cp] = decodeOne(utf8.substr(pos));
        pos += len;
        if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
            (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF))
            return true;
        // Digits, spaces, punctuation and symbols (emoji too) have no direction of their own.
        const bool neutral = cp < 0x41 || (cp > 0x5A && cp < 0x61) || (cp > 0x7A && cp < 0xC0) ||
                             (cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x1F000 && cp <= 0x1FAFF) ||
                             (cp >= 0xFE00 && cp <= 0xFE0F);
        // The first character with a direction decides; text made of neutral ones alone falls
        // through to false. An invalid byte decodes to -1, which falls under cp < 0x41, so it is
        // skipped as neutral.
        if (!neutral) return false;
    }
    return false;
}

std::string shortestFloat(float value) {
    // Without a format or precision, to_chars picks the shortest form that reads back, which fits
    // easily in 64 bytes, so the error code is not checked. It writes no terminator; the end comes
    // from result.ptr.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string shortestDouble(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
    const std::vector<std::string_view> list(args);
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{') {
            const size_t close = pattern.find('}', i);
            if (close != std::string_view::npos) {
                const ParsedInt index = parseInt32(pattern.substr(i + 1, close - i - 1));
                if (index && *index.value >= 0 && static_cast<size_t>(*index.value) < list.size()) {
                    out += list[static_cast<size_t>(*index.value)];
                    // Jumps to the closing brace, and the loop's increment moves past it. Inserted
                    // text is not scanned again, so braces inside an argument stay as they are.
                    i = close;
                    continue;
                }
            }
        }
        // Also reached by a brace that opens no usable placeholder: with two arguments, "{2}" is
        // copied unchanged, one character at a time.
        out += pattern[i];
    }
    return out;
}

}  // namespace twotaps
