// On the in-process database the leaderboard and the best of all players are this device's own:
// the leaderboard's title and the world-best line's caption say so; on a database shared with
// other devices they keep their names, and while its server cannot be reached the leaderboard
// says its rows are the last received.
#include <gtest/gtest.h>

#include "core/ui.h"
#include "kit/score_card.h"
#include "kit/ui_kit.h"
#include "online_fixture.h"

namespace twotaps::testing {
namespace {

/// A client of the same store that stands for a server shared with other devices, reachable or not.
class SharedDatabase final : public db::MemoryDatabase {
public:
    using db::MemoryDatabase::MemoryDatabase;
    bool keptOnThisDevice() const override { return false; }
    bool serverReachable() const override { return reachable; }
    bool reachable = true;
};

struct OnThisDevice : OnlineFixture {
    /// The leaderboard's title once shown, and the caption of a world-best line, on `client`.
    std::pair<std::string, std::string> screens(db::Database& client) {
        t.engine().services().install<db::Database>(&client);
        UiText* caption = nullptr;
        t.build([&](Scene& scene) {
            home = &scene.create("home");
            parts = app::addOnlineSceneParts(scene, app::Settings{}, home);
            SceneObject& card = app::ui::canvas(scene, "cards");
            SceneObject& line = app::worldBestLine(card, "test.online", 100, 34.0f, "World best");
            caption = line.findChild("test.online.caption")->get<UiText>();
        });
        t.engine().input().queuePressNamed("leaderboard.open");
        t.runFrames(10);
        SceneObject* title = t.scene().find("leaderboard.title");
        return {title ? title->get<UiText>()->text : "", caption ? caption->text : ""};
    }
};

TEST_F(OnThisDevice, TheInProcessDatabasesBoardAndBestSayTheyAreThisDevicesAndAnUnreachableServersBoardIsTheLast) {
    SharedDatabase shared{t.engine().mainThread(), store};
    const auto [sharedTitle, sharedCaption] = screens(shared);
    EXPECT_EQ(sharedTitle, "Leaderboard");
    EXPECT_EQ(sharedCaption, "World best");
    shared.reachable = false;
    const auto [staleTitle, staleCaption] = screens(shared);
    EXPECT_EQ(staleTitle, "Last board received");
    EXPECT_EQ(staleCaption, "World best");
    // Last, so that the scene left for the fixture's end uses the fixture's own client.
    const auto [localTitle, localCaption] = screens(database);
    EXPECT_EQ(localTitle, "On this device");
    EXPECT_EQ(localCaption, "Best on this device");
}

}  // namespace
}  // namespace twotaps::testing
