#include <memory>

#include "core/log.h"
#include "core/texture.h"
#include "kit/app_settings.h"
#include "kit/card_picture.h"
#include "kit/games.h"
#include "kit/ui_kit.h"
#include "road/game_controller.h"
#include "road/play_state.h"
#include "road/scene/road_bot.h"
#include "road/scene/road_scene.h"

namespace twotaps::app {

namespace {

// The chooser card's picture: a zig-zag of tiles with a wall and a gem, the ball on the road.
std::shared_ptr<Sprite> roadPicture() {
    auto texture = std::make_shared<Texture>("chooser.road", 256, 256);
    assets::Painter p(*texture);
    p.fillCircle({128, 128}, 120, {226, 244, 255, 255});
    const Iso iso{{136, 214}, 27};
    const Colour tile = ui::rgb(0xF4F1FF);
    // A zig-zag of tiles running away from the viewer: toward −x, then −z, then −x.
    const int path[][2] = {{0, 0},   {-1, 0},  {-2, 0},  {-2, -1}, {-2, -2},
                           {-2, -3}, {-3, -3}, {-4, -3}, {-4, -4}, {-4, -5}};
    for (int i = 9; i >= 0; --i) {
        const float x = static_cast<float>(path[i][0]), z = static_cast<float>(path[i][1]);
        paintBox(p, iso, {x - 0.5f, -0.3f, z - 0.5f}, {x + 0.5f, 0.0f, z + 0.5f}, tile);
        if (i == 4) paintBox(p, iso, {x - 0.5f, 0.0f, z - 0.12f}, {x + 0.5f, 1.1f, z + 0.12f}, ui::rgb(0x2EC4B6));
        if (i == 7) {
            const Vector2 g = iso(x, 0.55f, z);
            const Vector2 gem[] = {{g.x, g.y - 13}, {g.x + 10, g.y}, {g.x, g.y + 13}, {g.x - 10, g.y}};
            p.fillPolygon(gem, {255, 95, 162, 255});
        }
    }
    const Vector2 ball = iso(-1.0f, 0.55f, 0.0f);
    p.fillCircle(ball, 17, Colour32(ui::rgb(0x2EC4B6)));
    p.fillCircle({ball.x - 6, ball.y - 6}, 5, {255, 255, 255, 150});
    return Sprite::whole(texture);
}

void addRoadBot(Scene& scene, const SceneContext& context) {
    RoadBot& bot = scene.create("road.bot").add<RoadBot>();
    bot.wallsPerGame = *context.settings.autoplay;
    bot.buyBoosts = context.settings.autoplayBoost;
}

// The runner runs on its own: a running game pauses as its pause button would (the popup shows
// and stays until the player resumes), when the window goes to the background and on Escape.
// The pause popup of a game that runs and is not paused yet, or null.
PlayState* pauseOfRunningGame(Scene& scene) {
    GameController* game = GameController::Instance();
    if (!game || !game->GameStarted_ || game->IsGameOver_ || game->_isPauseGame) return nullptr;
    SceneObject* play = scene.find("road.play.panel");
    return play ? play->get<PlayState>() : nullptr;
}

void pauseInBackground(Scene& scene) {
    PlayState* pause = pauseOfRunningGame(scene);
    if (!pause) return;
    log::info("Window: in the background; the game is paused");
    pause->OnPauseButtonClicked();
}

bool pauseOnEscape(Scene& scene) {
    PlayState* pause = pauseOfRunningGame(scene);
    if (pause) pause->OnPauseButtonClicked();
    return pause != nullptr;
}

}  // namespace

GameModule roadGameModule() {
    return {
        .id = "road",
        .title = "Colour Road",
        .tagline = "Tap to match the colour of each wall.",
        .accent = ui::kTeal,
        .picture = roadPicture,
        .buildScene = buildRoadScene,
        .addBot = addRoadBot,
        .scorePanel = {"road.score.panel", "road.replay", "road.home"},
        .onBackground = pauseInBackground,
        .onEscape = pauseOnEscape,
    };
}

}  // namespace twotaps::app
