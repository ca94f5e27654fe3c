/*
 * Checks the small value types and text helpers: vectors, quaternions, colours, random draws,
 * integer parsing and UTF-8 handling. No engine is needed; each test calls the functions directly
 * and compares results, mostly at the edges of their ranges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/colour.h"
#include "core/random.h"
#include "core/text.h"
#include "core/vector.h"

using namespace twotaps;

TEST(Vector3, MoveTowardsLandsExactlyOnTheTarget) {
    const Vector3 target{0.3f, 0.75f, -1.1f};
    Vector3 p{0, 0.75f, 0};
    int steps = 0;
    // Uses exactlyEquals because == already accepts a point near the target. The limit of 1000
    // ends the loop if the target is never hit exactly.
    while (!p.exactlyEquals(target) && steps < 1000) {
        p = Vector3::moveTowards(p, target, 0.025f);
        ++steps;
    }
    EXPECT_TRUE(p.exactlyEquals(target));
    EXPECT_EQ(steps, 46);  // 1.1402 / 0.025 rounded up
    // A step longer than the distance lands on the target, not beyond it.
    EXPECT_TRUE(Vector3::moveTowards({0, 0, 0}, {1, 0, 0}, 5.0f).exactlyEquals({1, 0, 0}));
}

TEST(Vector3, EqualityIsSquaredDistanceBelowOneTenBillionth) {
    // The threshold is a distance of 0.00001: 0.000009 squared is 8.1e-11 and counts as equal,
    // while 0.00002 squared is 4e-10 and does not.
    EXPECT_TRUE((Vector3{1, 2, 3} == Vector3{1, 2, 3.000009f}));
    EXPECT_FALSE((Vector3{1, 2, 3} == Vector3{1, 2, 3.00002f}));
}

TEST(Vector3, LerpLimitsTheFactor) {
    EXPECT_TRUE(Vector3::lerp({0, 0, 0}, {2, 4, 6}, 0.5f).exactlyEquals({1, 2, 3}));
    // A factor of 3 acts as 1 and a factor of -1 as 0, so the result never leaves the segment.
    EXPECT_TRUE(Vector3::lerp({0, 0, 0}, {2, 4, 6}, 3.0f).exactlyEquals({2, 4, 6}));
    EXPECT_TRUE(Vector3::lerp({1, 1, 1}, {2, 4, 6}, -1.0f).exactlyEquals({1, 1, 1}));
}

TEST(Quaternion, EulerAnglesRoundTrip) {
    for (Vector3 e : {Vector3{0, -90, 0}, Vector3{30, 45, 60}, Vector3{0, 0, 0}, Vector3{10, 200, 5}}) {
        // Different angles can describe one rotation, such as -90 and 270 degrees, so the test
        // compares what both rotations do to a vector instead of the angles.
        const Vector3 back = Quaternion::euler(e).eulerAngles();
        const Quaternion a = Quaternion::euler(e), b = Quaternion::euler(back);
        const Vector3 probe{0.3f, 0.5f, 0.7f};
        EXPECT_LT((a.rotate(probe) - b.rotate(probe)).length(), 1e-4f) << e.x << " " << e.y << " " << e.z;
    }
    // A quarter turn about y takes +x to -z... and -z to -x.
    const Vector3 r = Quaternion::euler({0, 90, 0}).rotate({1, 0, 0});
    EXPECT_NEAR(r.z, -1.0f, 1e-6f);
}

TEST(Colour, ConversionsTruncate) {
    const Colour c(Colour32(255, 128, 0, 255));
    EXPECT_FLOAT_EQ(c.g, 128.0f / 255.0f);
    EXPECT_EQ(Colour32(c), Colour32(255, 128, 0, 255));
    // 0.999 × 255 = 254.7 becomes 254 and 0.5 × 255 = 127.5 becomes 127; 1.5 and -0.2 are limited
    // to 255 and 0.
    EXPECT_EQ(Colour32(Colour(0.999f, 1.5f, -0.2f, 0.5f)), Colour32(254, 255, 0, 127));
    // c + (d - c) * 1 in floats can land a hair under d: truncation then gives one less.
    const Colour from(Colour32(0, 0, 0, 0)), to(Colour32(126, 255, 255, 255));
    // At factor 0 the result is the first argument, here `to`, and its 126 must survive the trip
    // through floats.
    EXPECT_EQ(Colour32(Colour::lerp(to, from, 0.0f)), Colour32(126, 255, 255, 255));
    EXPECT_EQ(Colour32::lerp(Colour32(10, 20, 30, 40), Colour32(20, 40, 60, 80), 2.0f), Colour32(20, 40, 60, 80));
}

TEST(Random, InclusiveDrawsReachBothEndsAndRepeatWithTheSeed) {
    Random a(42), b(42);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int v = a.rangeInclusive(2, 5);
        // Draws from both generators in step; one extra draw from either would shift all later
        // values.
        ASSERT_EQ(v, b.rangeInclusive(2, 5));
        ASSERT_GE(v, 2);
        ASSERT_LE(v, 5);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 4u);
    // Both start outside the range on the wrong side, so the first draw replaces them.
    float lo = 10, hi = -10;
    for (int i = 0; i < 20000; ++i) {
        const float f = a.rangeInclusive(3.0f, 6.0f);
        lo = std::min(lo, f), hi = std::max(hi, f);
    }
    EXPECT_GE(lo, 3.0f);
    EXPECT_LE(hi, 6.0f);
    EXPECT_EQ(a.rangeInclusive(7, 7), 7);
}

TEST(Text, IntegerParse) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {{"12", 12},
                 {"12\n", 12},
                 {"  -7 ", -7},
                 {"+3", 3},
                 {"2147483647", INT32_MAX},
                 {"-2147483648", INT32_MIN},
                 {"2147483648", std::nullopt},
                 {"1 2", std::nullopt},
                 {"", std::nullopt},
                 {"abc", std::nullopt},
                 {"-", std::nullopt},
                 {"01", 1},
                 {"00", 0},
                 {"1.5", std::nullopt},
                 {"99999999999999999999", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(parseInt32(c.text).value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(decimal(-45), "-45");
    EXPECT_EQ(decimal(0), "0");
}

TEST(Text, Utf16LengthsAndCuts) {
    EXPECT_EQ(utf16Length("Anonymous"), 9);
    // Four bytes in UTF-8, but three UTF-16 units.
    EXPECT_EQ(utf16Length("Zoë"), 3);
    EXPECT_EQ(utf16Length("a\xF0\x9F\x98\x80"), 3);         // an emoji takes two units
    EXPECT_EQ(utf16Prefix("ab\xF0\x9F\x98\x80", 3), "ab");  // never half a pair
    // Removes both bytes of ë; dropping a single byte would leave broken UTF-8.
    EXPECT_EQ(dropLastCharacter("Zo\xC3\xAB"), "Zo");
    EXPECT_EQ(sanitizeUtf8("a\xFF"
                           "b"),
              "a\xEF\xBF\xBD"
              "b");
    // The no-break space, bytes C2 A0, is trimmed like an ordinary space.
    EXPECT_EQ(trim("\xC2\xA0 name \t"), "name");
    EXPECT_EQ(format("{0}/{1}", {"9", "12"}), "9/12");
    // Gives the fewest digits that still read back as the same float, so 0.1f prints as 0.1 and
    // not as 0.100000001.
    EXPECT_EQ(shortestFloat(2.4999995f), "2.4999995");
    EXPECT_EQ(shortestFloat(0.1f), "0.1");
}
