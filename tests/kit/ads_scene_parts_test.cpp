/*
 * Checks how the text of the ads setting is read. One test takes accepted text and looks at the
 * fields it filled; the other runs a table of bad text through the same parser and looks at the
 * error message. No scene or engine is needed.
 */
#include "kit/ads_scene_parts.h"

#include <gtest/gtest.h>

namespace twotaps {
namespace {

TEST(AdsSetting, ParsesTheNetworkSettings) {
    auto sim = app::parseAdsSetting("sim:fill=0.8,latency=0.25,fail=No ad today,video=3,seed=42");
    ASSERT_TRUE(sim) << sim.error();
    EXPECT_FALSE(sim->off);
    EXPECT_EQ(sim->sim.fill, 0.8);
    EXPECT_EQ(sim->sim.latency, 0.25);
    EXPECT_EQ(sim->sim.failure, "No ad today");
    EXPECT_EQ(sim->sim.video, 3.0);
    EXPECT_EQ(sim->sim.seed, 42u);
    EXPECT_TRUE(sim->seeded);

    // With no keys after it, "sim" keeps the default fill, and seeded stays false, which tells a
    // seed that was given from one that was not.
    auto plain = app::parseAdsSetting("sim");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->sim.fill, SimulatedAdSettings{}.fill);
    EXPECT_FALSE(plain->seeded);
    auto off = app::parseAdsSetting("off");
    ASSERT_TRUE(off);
    EXPECT_TRUE(off->off);
}

TEST(AdsSetting, RefusesBadTextSayingWhatIsWrong) {
    // Each row pairs a text with a piece of the message it must cause. "0.5x" shows that a number
    // must use up its whole value, and the doubled comma that an empty item is refused, not
    // skipped.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "expected off, sim"},
        {"on", "expected off, sim"},
        {"sim:", "is not KEY=VALUE"},
        {"sim:fill", "is not KEY=VALUE"},
        {"sim:fill=1.5", "fill must be a number from 0 to 1"},
        {"sim:fill=half", "fill must be a number from 0 to 1"},
        {"sim:fill=0.5x", "fill must be a number from 0 to 1"},
        {"sim:latency=-1", "latency must be"},
        {"sim:latency=inf", "latency must be"},
        {"sim:video=0", "video must be"},
        {"sim:fail=", "fail needs a failure message"},
        {"sim:seed=-3", "seed must be"},
        {"sim:fill=1,,latency=2", "is not KEY=VALUE"},
        {"sim:colour=red", "unknown setting \"colour\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto refused = app::parseAdsSetting(c.text);
        EXPECT_FALSE(refused);
        const std::string& error = refused.error();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The message must also quote the whole text in double quotes, so the empty text has to
        // appear as two quotes side by side.
        EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace twotaps
