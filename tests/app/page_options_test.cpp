/*
 * Checks how the name and value pairs of a page's query become settings, using the same option
 * names as the command line. A bad or forbidden option does not stop the parsing: parsePageOptions
 * adds one message, leaves that setting at its default and goes on with the rest. The tests
 * therefore look at the messages and the settings together.
 */
#include "app/page_options.h"

#include <gtest/gtest.h>

namespace twotaps::app {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

TEST(PageOptions, ReadsTheOptionsNamedLikeTheCommandLine) {
    const PageOptions o = parsePageOptions({{"game", "road"},
                                            {"seed", "5"},
                                            {"autoplay", "30"},
                                            {"autoplay-boost", "off"},
                                            {"ads", "sim:fill=0.5"},
                                            {"dt", "0.016666668"},
                                            {"trace", "console"}});
    EXPECT_TRUE(o.messages.empty());
    EXPECT_EQ(o.settings.game, "road");
    EXPECT_TRUE(o.settings.seeded);
    EXPECT_EQ(o.settings.seed, 5u);
    EXPECT_EQ(o.settings.autoplay, 30);
    EXPECT_FALSE(o.settings.autoplayBoost);
    EXPECT_EQ(o.settings.ads, "sim:fill=0.5");
    // Exact comparison of floats works because the text and the literal have the same digits and
    // round to the same float.
    EXPECT_EQ(o.settings.dt, 0.016666668f);
    // Giving dt also switches from measured frame times to a fixed one. A query without dt leaves
    // this off, as the next test checks.
    EXPECT_TRUE(o.settings.fixedFrameTime);
    EXPECT_TRUE(o.traceToConsole);
    EXPECT_FALSE(o.settings.headless);
}

TEST(PageOptions, AnEmptyQueryIsTheChooserWithRealFrameTimes) {
    const PageOptions o = parsePageOptions({});
    EXPECT_TRUE(o.messages.empty());
    EXPECT_EQ(o.settings.game, "");
    EXPECT_FALSE(o.settings.fixedFrameTime);
    // Autoplay is an optional, so "not asked for" stays distinct from -1, which an empty value
    // sets in the last check of this test.
    EXPECT_FALSE(o.settings.autoplay.has_value());
    EXPECT_FALSE(o.traceToConsole);
    EXPECT_EQ(parsePageOptions({{"autoplay", ""}}).settings.autoplay, -1);
}

TEST(PageOptions, ABadOptionKeepsItsDefaultSaysWhyAndSparesTheOthers) {
    // Each query holds one bad option. The expected text is only a part of the message, so later
    // entries leave out the "Page option" opening and the closing words that the first one shows.
    struct Case {
        Query query;
        const char* saying;
    } cases[] = {
        {{{"game", "chess"}}, "Page option \"game\": --game is stack or road, not \"chess\"; using the default"},
        {{{"seed", "-3"}}, "\"seed\": --seed needs a whole number"},
        {{{"autoplay", "many"}}, "\"autoplay\": --autoplay=N needs a number"},
        {{{"autoplay-boost", "maybe"}}, "\"autoplay-boost\": --autoplay-boost is on or off"},
        {{{"dt", "0"}}, "\"dt\": --dt needs seconds between 0 and 1"},
        {{{"dt", "1e9"}}, "\"dt\": --dt needs seconds"},
        {{{"ads", "sim:fill=2"}}, "\"ads\":"},
        {{{"ads", ""}}, "\"ads\": --ads needs sim"},
        {{{"trace", "/tmp/x"}}, "\"trace\": trace is console"},
        // Options that name files or servers are not the page's to take.
        {{{"data-dir", "/"}}, "\"data-dir\": not an option of the page"},
        {{{"db", "redis://10.0.0.1:6379"}}, "\"db\": not an option of the page"},
        {{{"screenshot", "x.png"}}, "\"screenshot\": not an option of the page"},
        {{{"headless", ""}}, "\"headless\": not an option of the page"},
    };
    for (const Case& c : cases) {
        Query query = c.query;
        // The good option comes after the bad one, which proves that parsing went on. In the first
        // case it also replaces the refused "chess".
        query.emplace_back("game", "stack");
        const PageOptions o = parsePageOptions(query);
        // Exactly one message means the bad option was reported once and the good one raised no
        // complaint. It also has to hold before messages[0] is read.
        ASSERT_EQ(o.messages.size(), 1u) << c.saying;
        EXPECT_NE(o.messages[0].find(c.saying), std::string::npos) << o.messages[0];
        EXPECT_EQ(o.settings.game, "stack") << c.saying;
        // The same query without the bad option gives the defaults to compare with, so the test
        // need not repeat their values.
        const PageOptions defaults = parsePageOptions({{"game", "stack"}});
        EXPECT_EQ(o.settings.seeded, defaults.settings.seeded) << c.saying;
        EXPECT_EQ(o.settings.dt, defaults.settings.dt) << c.saying;
        // A refused dt must not leave fixed frame times switched on, with no valid step behind
        // them.
        EXPECT_EQ(o.settings.fixedFrameTime, false) << c.saying;
        EXPECT_EQ(o.settings.ads, defaults.settings.ads) << c.saying;
        EXPECT_EQ(o.settings.dataDir, defaults.settings.dataDir) << c.saying;
        // The memory database is what the page stays with, even when the query names a server.
        EXPECT_EQ(o.settings.db, "memory") << c.saying;
    }
}

TEST(PageOptions, ALaterValueWinsAndTextIsKeptPrintable) {
    EXPECT_EQ(parsePageOptions({{"seed", "1"}, {"seed", "2"}}).settings.seed, 2u);
    // The byte 0xff can never occur in valid UTF-8. The "<" is not a hexadecimal digit, so it ends
    // the escape and the string has four characters.
    const PageOptions o = parsePageOptions({{"game", "\xff<b>"}});
    ASSERT_EQ(o.messages.size(), 1u);
    // The refused value is quoted in the message, as "chess" was above, so the raw byte would show
    // up here if it were copied unchanged.
    EXPECT_EQ(o.messages[0].find('\xff'), std::string::npos);
}

}  // namespace
}  // namespace twotaps::app
