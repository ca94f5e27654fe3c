/*
 * Checks how a web page's query becomes settings. parsePageOptions takes pairs that are already
 * decoded, while parsePageSearch takes the raw query text and also applies the rules for escapes,
 * control characters and lengths. A bad option leaves its default in place and adds a message, and
 * good options beside it still apply, so the tests look at both settings and messages.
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
    // Giving a seed also sets this flag, which the defaults comparison further down relies on.
    EXPECT_TRUE(o.settings.seeded);
    EXPECT_EQ(o.settings.seed, 5u);
    EXPECT_EQ(o.settings.autoplay, 30);
    EXPECT_FALSE(o.settings.autoplayBoost);
    EXPECT_EQ(o.settings.ads, "sim:fill=0.5");
    EXPECT_EQ(o.settings.dt, 0.016666668f);
    // Giving dt is what switches the page from real frame times to fixed ones.
    EXPECT_TRUE(o.settings.fixedFrameTime);
    EXPECT_TRUE(o.traceToConsole);
    EXPECT_FALSE(o.settings.headless);
}

TEST(PageOptions, AnEmptyQueryIsTheChooserWithRealFrameTimes) {
    const PageOptions o = parsePageOptions({});
    EXPECT_TRUE(o.messages.empty());
    EXPECT_EQ(o.settings.game, "");
    EXPECT_FALSE(o.settings.fixedFrameTime);
    // Autoplay is optional: unset means it was not asked for, while an empty value, as in the
    // check below, gives -1 like the bare command-line option.
    EXPECT_FALSE(o.settings.autoplay.has_value());
    EXPECT_FALSE(o.traceToConsole);
    EXPECT_EQ(parsePageOptions({{"autoplay", ""}}).settings.autoplay, -1);
    EXPECT_FALSE(o.settings.developer);
    EXPECT_TRUE(parsePageOptions({{"developer", ""}}).settings.developer);
}

TEST(PageOptions, ABadOptionKeepsItsDefaultSaysWhyAndSparesTheOthers) {
    struct Case {
        Query query;
        const char* saying;
    } cases[] = {
        // In the page's words: the command line's dashes are gone.
        {{{"game", "chess"}}, "Page option \"game\": game is stack or road, not \"chess\"; using the default"},
        {{{"seed", "-3"}}, "\"seed\": seed needs a whole number"},
        {{{"autoplay", "many"}}, "\"autoplay\": autoplay=N needs a number"},
        {{{"autoplay-boost", "maybe"}}, "\"autoplay-boost\": autoplay-boost is on or off"},
        {{{"dt", "0"}}, "\"dt\": dt needs seconds between 0 and 1"},
        {{{"dt", "1e9"}}, "\"dt\": dt needs seconds"},
        {{{"ads", "sim:fill=2"}}, "\"ads\":"},
        {{{"ads", ""}}, "\"ads\": ads needs sim"},
        {{{"pixel-ratio", "5"}}, "\"pixel-ratio\": pixel-ratio is a number from 1 to 4"},
        {{{"trace", "/tmp/x"}}, "\"trace\": trace is console"},
        // Options that name files or servers are not the page's to take.
        {{{"data-dir", "/"}}, "\"data-dir\": not an option of the page"},
        {{{"db", "redis://10.0.0.1:6379"}}, "\"db\": db is the address of a ws:// or wss:// gateway"},
        {{{"screenshot", "x.png"}}, "\"screenshot\": not an option of the page"},
        {{{"headless", ""}}, "\"headless\": not an option of the page"},
    };
    for (const Case& c : cases) {
        Query query = c.query;
        // The good option comes after the bad one, so it applies only if parsing goes on past the
        // refusal. In the "chess" row it also shows that a later valid value is taken.
        query.emplace_back("game", "stack");
        const PageOptions o = parsePageOptions(query);
        ASSERT_EQ(o.messages.size(), 1u) << c.saying;
        EXPECT_NE(o.messages[0].find(c.saying), std::string::npos) << o.messages[0];
        EXPECT_EQ(o.settings.game, "stack") << c.saying;
        // A query with only the good option gives the baseline: the bad option must leave nothing
        // behind, not even a changed flag such as seeded.
        const PageOptions defaults = parsePageOptions({{"game", "stack"}});
        EXPECT_EQ(o.settings.seeded, defaults.settings.seeded) << c.saying;
        EXPECT_EQ(o.settings.dt, defaults.settings.dt) << c.saying;
        // A refused dt must not switch on fixed frame times.
        EXPECT_EQ(o.settings.fixedFrameTime, false) << c.saying;
        EXPECT_EQ(o.settings.ads, defaults.settings.ads) << c.saying;
        EXPECT_EQ(o.settings.dataDir, defaults.settings.dataDir) << c.saying;
        EXPECT_EQ(o.settings.db, "memory") << c.saying;
    }
}

TEST(PageOptions, ALaterValueWinsAndTextIsKeptPrintable) {
    // Unlike the command line, which refuses a repeated option, the page takes the last value.
    EXPECT_EQ(parsePageOptions({{"seed", "1"}, {"seed", "2"}}).settings.seed, 2u);
    // The byte 0xff is not valid in UTF-8, so the message must not carry it through.
    const PageOptions o = parsePageOptions({{"game", "\xff<b>"}});
    ASSERT_EQ(o.messages.size(), 1u);
    EXPECT_EQ(o.messages[0].find('\xff'), std::string::npos);
}

TEST(PageOptions, TheQueryIsDecodedByThePagesOwnRulesAndEveryBadPairIsRefusedAlone) {
    // 1 shifted left by 20 is 1048576, the length that the refusal must state.
    const std::string huge(1 << 20, '7');
    struct Case {
        std::string search;
        const char* saying;  // the one message, or "" for none
        const char* game;    // the game that still applies
    } cases[] = {
        {"?game=road&seed=5", "", "road"},
        {"game=road&autoplay", "", "road"},
        {"?game=r%6Fad&seed=+5", "\"seed\": seed needs a whole number", "road"},
        // A NUL or a line break is a bad value, and cuts nothing off or adds nothing: the later
        // options still apply, no option is smuggled in.
        {"?seed=%00&game=road", "\"seed\": a value with a control character", "road"},
        {"?seed=5%0Agame%0Astack&game=road", "\"seed\": a value with a control character", "road"},
        {"?se%0Aed=5&game=road", "a control character (such as a line break or NUL) in its name", "road"},
        {"?seed=%zz&game=road", "\"seed\": a broken %-escape in its value", "road"},
        {"?game=road&seed=%4", "\"seed\": a broken %-escape in its value", "road"},
        {"?seed=%FF&game=road", "\"seed\": a value with text that is not UTF-8", "road"},
        {"?seed=%C2%85&game=road", "\"seed\": a value with a control character", "road"},
        {"?seed=" + huge + "&game=road", "\"seed\": its value is 1048576 bytes long, more than 256", "road"},
        {"?" + std::string(40, 'n') + "=1&game=road", "whose name is 40 bytes long (more than 32) was left out",
         "road"},
        {"?&&game=road&", "", "road"},
    };
    // Most rows put a broken seed beside game=road and expect one message with the game still set.
    // "%6F" decodes to "o", so "r%6Fad" is road. Empty pairs between ampersands are skipped
    // without a message.
    for (const Case& c : cases) {
        const PageOptions o = parsePageSearch(c.search);
        // Keeps a failure report short, as one of the queries is over a megabyte long.
        const std::string shown = c.search.substr(0, 60);
        EXPECT_EQ(o.settings.game, c.game) << shown;
        // An empty saying means that no message is expected, so the message checks are skipped.
        if (!*c.saying) {
            EXPECT_TRUE(o.messages.empty()) << shown << ": " << (o.messages.empty() ? "" : o.messages[0]);
            continue;
        }
        ASSERT_EQ(o.messages.size(), 1u) << shown;
        EXPECT_NE(o.messages[0].find(c.saying), std::string::npos) << o.messages[0];
        // Never the outside text whole, never a raw control character.
        EXPECT_LE(o.messages[0].size(), 400u) << shown;
        // Where char is signed, bytes of non-ASCII text are negative; the test for ch >= 0 keeps
        // them from being taken for control characters.
        for (const char ch : o.messages[0]) EXPECT_FALSE(ch >= 0 && ch < 0x20) << o.messages[0];
    }
    // "%2B" decodes to a plus sign, and "5+0" is not a whole number.
    EXPECT_EQ(parsePageSearch("?seed=5%2B0").messages.size(), 1u);
    // A ratio within 1 to 4 is taken as given; without the option the limit is 2.
    EXPECT_EQ(parsePageSearch("?pixel-ratio=3").maxPixelRatio, 3.0f);
    EXPECT_EQ(parsePageSearch("").maxPixelRatio, 2.0f);
}

TEST(PageOptions, PastThirtyTwoPairsTheRestAreCountedNotRead) {
    std::string search = "?";
    // With game=road at the end there are 41 pairs. The first 32 are read and refused as unknown,
    // and 9 are left out, game among them.
    for (int i = 0; i < 40; ++i) search += "bad" + std::to_string(i) + "=1&";
    const PageOptions o = parsePageSearch(search + "game=road");
    EXPECT_EQ(o.settings.game, "");
    // 32 refusals and the one message about the count, which comes first.
    ASSERT_EQ(o.messages.size(), 33u);
    EXPECT_EQ(o.messages.front(), "9 more page options were left out (a page takes 32)");
}

}  // namespace
}  // namespace twotaps::app
