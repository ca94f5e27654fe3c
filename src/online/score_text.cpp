/*
 * Turns scores, dates and database values into the text the online services use, and reads such
 * values back as 32-bit integers. The functions keep no state: the score text builds on the digit
 * grouping, and the integer reader goes through the value's text form.
 */
#include "online/score_text.h"

#include <cmath>
#include <ctime>

#include "core/text.h"

namespace twotaps::online {

std::string groupedDigits(int64_t value) {
    // The magnitude as unsigned, so that the lowest 64-bit value has one too.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    if (digits.size() < 2) digits.insert(0, 1, '0');
    std::string out = value < 0 ? "-" : "";
    // The first group takes what the groups of three leave over: 1234567 has 7 digits and 7 % 3 =
    // 1, so "1" is followed by ".234" and ".567".
    const size_t head = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out += digits.substr(0, head);
    for (size_t at = head; at < digits.size(); at += 3) out += '.' + digits.substr(at, 3);
    return out;
}

std::string leaderboardScoreText(int32_t score) {
    if (score == 0) return "0";
    const float asFloat = static_cast<float>(score);
    // 16777217 has no float of its own and shows as "16.777.216"; the 64-bit cast has room for the
    // 2147483648 that the largest score becomes.
    return groupedDigits(static_cast<int64_t>(std::ceil(asFloat)));
}

std::string leaderboardDate(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%d/%m/%Y", &local);
    return text;
}

std::string valueText(const db::Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    // Tested before the signed case, because is_number_integer() is true for unsigned numbers too
    // and a value above the signed range would not survive that branch.
    if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
    if (value.is_number_integer()) return decimal(value.get<int64_t>());
    if (value.is_number_float()) return shortestDouble(value.get<double>());
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return value.dump(-1, ' ', false, db::Json::error_handler_t::replace);
}

std::optional<int32_t> valueInt32(const db::Json& value) {
    if (value.is_null()) return std::nullopt;
    const ParsedInt parsed = parseInt32(valueText(value));
    return parsed.value;
}

}  // namespace twotaps::online
