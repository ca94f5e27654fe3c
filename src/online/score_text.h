#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/database.h"

/// The texts the online services show, store and log.
namespace twotaps::online {

/// A number as the leaderboard's "{0:0,0}" pattern writes it under the Greek culture: at least two
/// digits and a full stop between groups of three (0 → "00", 7 → "07", 1234567 → "1.234.567",
/// -7 → "-07").
std::string groupedDigits(int64_t value);

/// The score text of a leaderboard row: "0" for 0; otherwise the score as a 32-bit float (exact up
/// to 16777216), rounded up, with groupedDigits ("07", "1.234").
std::string leaderboardScoreText(int32_t score);

/// A date as "dd/MM/yyyy" in local time ("22/12/2026"): what an entry's "date" holds.
std::string leaderboardDate(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

/// A database value's text form: a string as it is, an integer in decimal, any other number as
/// its shortest text, true / false, nothing for no value, other JSON as its compact text.
std::string valueText(const db::Json& value);

/// A value read as a decimal 32-bit integer through its text form (5 and "5" give 5); nothing for
/// no value, fractions, texts that are not integers and numbers beyond 32 bits.
std::optional<int32_t> valueInt32(const db::Json& value);

}  // namespace twotaps::online
