/*
 * Checks that stored values survive a reopening, that the text format takes 32-bit integers and
 * strings and leaves out the rest, and that a damaged file is kept aside. Some tests go through
 * real files in the engine's data directory, others call the text functions directly. One test
 * does the same for the device identifier, which also lives in that directory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/device.h"
#include "core/files.h"
#include "core/log.h"
#include "core/preferences.h"
#include "support/test_engine.h"

using namespace twotaps;
using twotaps::testing::TestEngine;

TEST(Preferences, AbsentKeysReadZeroAndEmptyAndValuesPersist) {
    TestEngine t;
    Preferences& p = t.engine().preferences();
    p.open(t.dataDir());
    EXPECT_EQ(p.getInt("PlayerScore"), 0);
    EXPECT_EQ(p.getString("PlayerName"), "");
    p.setInt("PlayerScore", 12);
    p.setString("PlayerName", " Zoë ");
    // A second object on the same directory, with no explicit save before it: the setters must
    // already have put the values on disk.
    Preferences reopened;
    reopened.open(t.dataDir());
    EXPECT_EQ(reopened.getInt("PlayerScore"), 12);
    EXPECT_EQ(reopened.getString("PlayerName"), " Zoë ");
    EXPECT_FALSE(files::exists(t.dataDir() / "preferences.json.tmp"));
    p.openInMemory();
}

TEST(Preferences, TheFileFormatDecodesFromTextAlone) {
    Preferences p;
    log::Capture capture;
    // Loading succeeds although two entries are left out: an array is no stored type, and
    // 4294967296 does not fit in 32 bits. Each is logged, hence the two lines below.
    EXPECT_TRUE(p.loadText(R"({"PlayerScore": 7, "PlayerName": "Ann", "IsShowAds": [1], "Big": 4294967296})"));
    EXPECT_EQ(p.getInt("PlayerScore"), 7);
    EXPECT_EQ(p.getString("PlayerName"), "Ann");
    EXPECT_FALSE(p.hasKey("IsShowAds"));
    EXPECT_FALSE(p.hasKey("Big"));
    EXPECT_EQ(capture.lines().size(), 2u);
    for (const char* bad : {"[1]", "{", "", "\"text\""}) {
        EXPECT_FALSE(p.loadText(bad)) << bad;
        // A text that fails to load also drops what was there before: the score of 7 is gone after
        // the first bad one.
        EXPECT_FALSE(p.hasKey("PlayerScore")) << bad;
    }
}

TEST(Preferences, ADamagedFileIsLoggedSetAsideAndReadAsEmpty) {
    TestEngine t;
    {
        // The inner block closes the stream, so the torn text is on disk before the preferences
        // open it.
        std::ofstream out(t.dataDir() / "preferences.json");
        out << "{\"PlayerScore\": 5,";  // torn
    }
    log::Capture capture;
    Preferences p;
    p.open(t.dataDir());
    EXPECT_EQ(p.getInt("PlayerScore"), 0);
    ASSERT_EQ(capture.lines().size(), 1u);
    // The log line has to name the full path, so that a reader can find the damaged file.
    EXPECT_NE(capture.lines()[0].text.find((t.dataDir() / "preferences.json").string()), std::string::npos);
    EXPECT_TRUE(files::exists(t.dataDir() / "preferences.json.corrupt"));
    p.setInt("PlayerScore", 3);  // the next save starts a fresh file, the damaged one is kept
    EXPECT_TRUE(files::exists(t.dataDir() / "preferences.json.corrupt"));
}

TEST(Device, TheIdentifierIsMadeOncePerDataDirectory) {
    TestEngine t;
    const std::string first = t.engine().device().identifier();
    EXPECT_EQ(first.size(), 32u);
    Device another;  // another run on the same data directory reads it from the file
    // Set before the identifier is asked for, so that it is looked up in this directory.
    another.setDataDirectory(t.dataDir());
    EXPECT_EQ(another.identifier(), first);
}

TEST(Preferences, TheFileTextReadsIntegersAndTextsAndLeavesOutTheRest) {
    struct Case {
        const char* text;
        bool read;
        Preferences::Values values;
        // Names of the entries left out, in key order and not in text order: the third case lists
        // w first although it comes last in its text.
        std::vector<std::string> ignored;
    } cases[] = {
        {R"({"PlayerScore": 31, "PlayerName": "Zoë"})", true, {{"PlayerName", "Zoë"}, {"PlayerScore", 31}}, {}},
        {R"({"a": 2147483647, "b": -2147483648, "c": 2147483648})", true, {{"a", INT32_MAX}, {"b", INT32_MIN}}, {"c"}},
        {R"({"x": 1.5, "y": [1], "z": null, "w": true})", true, {}, {"w", "x", "y", "z"}},
        {R"([1, 2])", false, {}, {}},
        {R"({"torn": )", false, {}, {}},
        {"", false, {}, {}},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that names reported for one text cannot count against the next.
        std::vector<std::string> ignored;
        const std::optional<Preferences::Values> values = Preferences::decode(c.text, ignored);
        ASSERT_EQ(values.has_value(), c.read) << c.text;
        if (values) {
            EXPECT_EQ(*values, c.values) << c.text;
        }
        EXPECT_EQ(ignored, c.ignored) << c.text;
    }
}

TEST(Preferences, WhatIsSavedReadsBackTheSameAndBadBytesBecomeReplacementCharacters) {
    // Quotes, a backslash, a line break, characters beyond ASCII and a negative number each need
    // care on the way out or back in.
    const Preferences::Values store = {{"PlayerName", "Nguyễn \"q\" \\ \n😀"}, {"PlayerScore", -7}, {"", ""}};
    std::vector<std::string> ignored;
    EXPECT_EQ(Preferences::decode(Preferences::encode(store), ignored), store);
    // The byte 0xff occurs in no valid UTF-8 text. Saving must still give a text that decodes,
    // with U+FFFD, the bytes EF BF BD, in its place.
    const Preferences::Values damaged = {{"PlayerName",
                                          "a\xff"
                                          "b"}};
    const std::optional<Preferences::Values> back = Preferences::decode(Preferences::encode(damaged), ignored);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::get<std::string>(back->at("PlayerName")),
              "a\xEF\xBF\xBD"
              "b");
    // The repaired entry counts as read and not as left out, so the name is not lost over one bad
    // byte.
    EXPECT_TRUE(ignored.empty());
}
