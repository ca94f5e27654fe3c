// The leaderboard's texts: "{0:0,0}" under the Greek culture, the entry date, and how database
// values read as scores.

#include <ctime>

#include <gtest/gtest.h>

#include "online/score_text.h"

namespace twotaps {
namespace {

using db::Json;

TEST(ScoreText, RowScoresHaveTwoDigitsAtLeastAndAFullStopBetweenGroups) {
    struct Case {
        int32_t score;
        const char* text;
    };
    const Case cases[] = {{0, "0"},
                          {7, "07"},
                          {10, "10"},
                          {999, "999"},
                          {1000, "1.000"},
                          {1234, "1.234"},
                          {99999, "99.999"},
                          {123456, "123.456"},
                          {1234567, "1.234.567"},
                          {16777216, "16.777.216"},
                          // Beyond 2^24 the float on the way rounds to its nearest value.
                          {16777217, "16.777.216"},
                          {2147483647, "2.147.483.648"},
                          {-7, "-07"},
                          {-1234, "-1.234"}};
    for (const Case& c : cases) EXPECT_EQ(online::leaderboardScoreText(c.score), c.text) << c.score;
    EXPECT_EQ(online::groupedDigits(0), "00");
    // The lowest value has no positive counterpart in int64_t, so its digits cannot be had by
    // simply negating it.
    EXPECT_EQ(online::groupedDigits(INT64_MIN), "-9.223.372.036.854.775.808");
}

TEST(ScoreText, DatesAreDayMonthYearWithSlashes) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 2 is March. Day 5 and month 3 differ,
    // which would expose a swapped order. Noon keeps the moment away from a change of date, and -1
    // leaves daylight saving to mktime.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    EXPECT_EQ(online::leaderboardDate(std::chrono::system_clock::from_time_t(std::mktime(&local))), "05/03/2026");
}

TEST(ScoreText, ValuesReadAsScoresThroughTheirText) {
    struct Case {
        Json value;
        std::optional<int32_t> score;
    };
    // The number 5 and the text "12" both count, but 2.5 is not cut to 2, and 2147483648, one past
    // the largest int32_t, gives no score rather than a wrapped one.
    const Case cases[] = {{Json(5), 5},
                          {Json("12"), 12},
                          {Json(" -3 "), -3},
                          {Json(2147483647), 2147483647},
                          {Json(2147483648LL), std::nullopt},
                          {Json(18446744073709551615ULL), std::nullopt},
                          {Json(2.5), std::nullopt},
                          {Json("abc"), std::nullopt},
                          {Json(true), std::nullopt},
                          {Json(), std::nullopt},
                          {Json{{"a", 1}}, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(online::valueInt32(c.value), c.score) << c.value.dump();
    EXPECT_EQ(online::valueText(Json("Ann")), "Ann");
    EXPECT_EQ(online::valueText(Json()), "");
}

}  // namespace
}  // namespace twotaps
