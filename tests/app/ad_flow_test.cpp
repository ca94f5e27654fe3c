// The ads and the gem offer against play, driven as a player would through input scripts of the
// built program: an interstitial never opens over a game that has started, keys never reach what
// an ad covers, and a tap meant for the game cannot accept the offer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_program.h"

// Named, so that a unity batch holding other tests keeps their helpers apart.
namespace ad_flow {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

/// A headless run of `game` with the simulated ads and `script` (one command a line); its trace.
std::vector<json> runScript(const std::string& game, uint64_t seed, int frames, const std::string& script) {
    const fs::path dir = fs::temp_directory_path() /
                         ("twotaps-ads-" + std::to_string(::getpid()) + "-" + game + "-" + std::to_string(seed));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "script.txt") << script;
    const twotaps::testing::ProgramOutcome run = twotaps::testing::runProgram(
        "--headless --ads sim --game " + game + " --seed " + std::to_string(seed) + " --frames " +
        std::to_string(frames) + " --data-dir " + (dir / "data").string() + " --input " +
        (dir / "script.txt").string() + " --trace " + (dir / "trace.jsonl").string());
    EXPECT_EQ(run.code, 0) << run.output;
    std::vector<json> trace;
    std::ifstream in(dir / "trace.jsonl");
    for (std::string line; std::getline(in, line);) trace.push_back(json::parse(line));
    fs::remove_all(dir);
    return trace;
}

/// Commands at frames, in frame order: `every(from, to, step, "press x")`.
struct Script {
    std::multimap<int, std::string> commands;
    Script& at(int frame, const std::string& command) {
        commands.emplace(frame, command);
        return *this;
    }
    Script& every(int from, int to, int step, const std::string& command) {
        for (int f = from; f < to; f += step) at(f, command);
        return *this;
    }
    std::string text() const {
        std::ostringstream out;
        for (const auto& [frame, command] : commands) out << frame << ' ' << command << '\n';
        return out.str();
    }
};

/// The home panel's way into a game.
Script started(const std::string& game) {
    Script script;
    if (game == "stack") return script.at(30, "press stack.play");
    return script.at(30, "press road.play").at(40, "press road.tutorial");
}

bool isAd(const json& line, const char* kind, const char* event) {
    return line["event"] == "ad" && line["kind"] == kind && line["adEvent"] == event;
}

TEST(AdFlow, QuickReplayNeverShowsAnInterstitialWhileAPlayPanelIsUp) {
    // Replay pressed every third frame, a tap every 63: each score panel is left as soon as it
    // lets the player, game after game, up to the first interstitial's turn (the third moment)
    // and past it.
    for (const auto& [game, frames] : {std::pair<std::string, int>{"stack", 1100}, {"road", 1500}}) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(game + " seed " + std::to_string(seed));
            Script script = started(game);
            script.every(100, frames, 3, "press " + game + ".replay").every(63, frames, 63, "tap");
            std::map<std::string, bool> shown;
            int games = 0;
            for (const json& line : runScript(game, seed, frames, script.text())) {
                if (line["event"] == "panel") shown[line["name"]] = line["shown"];
                if (line["event"] == game + ".gameover") ++games;
                if (isAd(line, "interstitial", "shown")) {
                    EXPECT_FALSE(shown[game + ".play.panel"]) << "an interstitial over a game, frame " << line["frame"];
                }
            }
            EXPECT_GE(games, 3) << "enough games for an interstitial moment";
        }
    }
}

TEST(AdFlow, SpaceAndEnterOnAnInterstitialDoNothingBeneathIt) {
    // Road games end on their own (no taps: the first wall of another colour); replay is pressed
    // whenever it can be, and Space and Enter keep coming. Once the interstitial is open, nothing
    // beneath it moves: no new game, no panel shown or hidden.
    Script script = started("road");
    script.every(100, 3600, 10, "press road.replay")
        .every(104, 3600, 14, "key space")
        .every(111, 3600, 14, "key enter");
    bool open = false;
    int interstitials = 0;
    std::vector<std::string> beneath;
    for (const json& line : runScript("road", 1, 3600, script.text())) {
        if (isAd(line, "interstitial", "shown")) open = true, ++interstitials;
        if (isAd(line, "interstitial", "closed")) open = false;
        const std::string event = line["event"];
        if (open && (event == "panel" || event.starts_with("road.")))
            beneath.push_back(event + " at frame " + std::to_string(line["frame"].get<int>()));
    }
    EXPECT_EQ(interstitials, 1);
    EXPECT_TRUE(open) << "nobody closed it";
    EXPECT_EQ(beneath, std::vector<std::string>{});
}

TEST(AdFlow, ATapAtTheOffersPlaceInTheFirstSecondAfterADeathStartsNoVideo) {
    // The second game over is the first offer. The Watch button's centre on the 540 × 960 canvas:
    // the card's bottom edge sits 98 units above the screen's, the button 52 above that.
    const std::string watchPlace = "tap 270 810";
    Script base = started("road");
    base.every(100, 1500, 10, "press road.replay");
    std::vector<int> deaths;
    for (const json& line : runScript("road", 1, 1500, base.text()))
        if (line["event"] == "road.wall" && !line["passed"].get<bool>()) deaths.push_back(line["frame"]);
    ASSERT_GE(deaths.size(), 2u);
    const int death = deaths[1];

    // Taps at the button from the crash to the end of the offer's own first second (the offer
    // comes with the end of the explosion, a second after the crash), then one tap later.
    for (const bool lateTap : {false, true}) {
        SCOPED_TRACE(lateTap ? "with a tap after the offer's first second" : "taps in its first second only");
        Script script = base;
        script.every(death, death + 120, 2, watchPlace);
        if (lateTap) script.at(death + 130, watchPlace);
        bool offered = false;
        int videos = 0;
        for (const json& line : runScript("road", 1, death + 200, script.text())) {
            if (line["event"] == "panel" && line["name"] == "reward.panel" && line["shown"].get<bool>()) offered = true;
            if (isAd(line, "rewarded", "shown")) ++videos;
        }
        ASSERT_TRUE(offered);
        EXPECT_EQ(videos, lateTap ? 1 : 0);
    }
}

}  // namespace
}  // namespace ad_flow
