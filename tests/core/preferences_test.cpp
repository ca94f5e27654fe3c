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
    Preferences& p = Preferences::instance();
    p.open(t.dataDir());
    EXPECT_EQ(p.getInt("PlayerScore"), 0);
    EXPECT_EQ(p.getString("PlayerName"), "");
    p.setInt("PlayerScore", 12);
    p.setString("PlayerName", " Zoë ");
    Preferences reopened;
    reopened.open(t.dataDir());
    EXPECT_EQ(reopened.getInt("PlayerScore"), 12);
    EXPECT_EQ(reopened.getString("PlayerName"), " Zoë ");
    EXPECT_FALSE(files::exists(t.dataDir() / "preferences.json.tmp"));
    p.openInMemory();
}

TEST(Preferences, ADamagedFileIsLoggedSetAsideAndReadAsEmpty) {
    TestEngine t;
    {
        std::ofstream out(t.dataDir() / "preferences.json");
        out << "{\"PlayerScore\": 5,";  // torn
    }
    log::Capture capture;
    Preferences p;
    p.open(t.dataDir());
    EXPECT_EQ(p.getInt("PlayerScore"), 0);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].text.find((t.dataDir() / "preferences.json").string()), std::string::npos);
    EXPECT_TRUE(files::exists(t.dataDir() / "preferences.json.corrupt"));
    p.setInt("PlayerScore", 3);  // the next save starts a fresh file, the damaged one is kept
    EXPECT_TRUE(files::exists(t.dataDir() / "preferences.json.corrupt"));
}

TEST(Device, TheIdentifierIsMadeOncePerDataDirectory) {
    TestEngine t;
    const std::string first = device::identifier();
    EXPECT_EQ(first.size(), 32u);
    device::setDataDirectory(t.dataDir());  // read again from the file
    EXPECT_EQ(device::identifier(), first);
}
