// What the player sees of the Colour road: how much landed road lies ahead of the runner, and
// whether the HUD keeps clear of the band where the coming walls stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "road_test_scene.h"

namespace twotaps::testing {
namespace {

bool landed(const SceneObject& tile) { return std::fabs(tile.localPosition().y) < 1e-4f; }

// Scene units of landed road from the runner to the far edge of the last landed tile in a row of
// landed tiles ahead, and the tiles of that row.
float landedAhead(RoadGame& road, std::vector<SceneObject*>* tiles = nullptr) {
    const PlayerController& player = *road.player();
    const int n = road.ground().childCount();
    const int target = (player.currentIndex - 1 + n) % n;
    SceneObject& next = road.tile(target);
    if (!landed(next)) return 0.0f;
    const Vector3 at = player.object().position();
    const Vector3 to = next.localPosition();
    float ahead = std::hypot(to.x - at.x, to.z - at.z) + 0.5f;
    if (tiles) tiles->push_back(&next);
    for (int k = 1; k < n; ++k) {
        SceneObject& tile = road.tile((target + k) % n);
        if (!landed(tile)) break;
        ahead += 1.0f;
        if (tiles) tiles->push_back(&tile);
    }
    return ahead;
}

// A game run at `speed` in boost mode (every wall counts as passed, so it never ends and the
// walls stay until the runner reaches them); `each` sees every frame after the first seconds.
template <class Each>
void runAtSpeed(RoadGame& road, float speed, float seconds, Each&& each) {
    road.startGame();
    PlayerController& player = *road.player();
    player.isBoostSpeedMode = true;
    player.Speed = speed;
    road.runSeconds(3.0f);  // past the start and the first recycles
    for (int frame = 0; frame < TestEngine::framesFor(seconds); ++frame) {
        player.Speed = speed;
        road.run(1);
        each();
    }
}

TEST(RoadView, AtTheSpeedCapAtLeastOneAndAHalfSecondsOfLandedRoadLieAhead) {
    struct Case {
        int pool;  // 0: the scene's own
        float speed;
    };
    for (const Case c :
         {Case{13, 1.7f}, Case{13, PlayerController::kSpeedCap}, Case{0, 1.7f}, Case{0, PlayerController::kSpeedCap}}) {
        RoadGame road(3);
        if (c.pool) road.game().MaximumGroundCount = c.pool;
        float least = 1e9f;
        runAtSpeed(road, c.speed, 20.0f, [&] { least = std::min(least, landedAhead(road)); });
        std::printf("pool %d at speed %.1f: at least %.1f tiles of landed road ahead, %.2f s\n",
                    road.game().MaximumGroundCount, c.speed, least, least / c.speed);
        if (c.pool == 0 && c.speed == PlayerController::kSpeedCap) {
            EXPECT_GE(least / c.speed, 1.5f);
        }
    }
}

struct Box {
    std::string name;
    UiRect rect;
};

bool overlap(const UiRect& a, const UiRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The canvas rectangle around a wall's box as the camera shows it.
UiRect wallRect(const Camera& camera, SceneObject& wall) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 local{corner & 1 ? 0.5f : -0.5f, corner & 2 ? 0.5f : -0.5f, corner & 4 ? 0.5f : -0.5f};
        const Vector2 p = app::road::toCanvas(camera, wall.localToWorld().transformPoint(local));
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

TEST(RoadView, TheHudNeitherOverlapsItselfNorCoversTheComingWalls) {
    // A 9:16 phone, a tall one with a notch and a gesture bar (1080 × 2340 pixels: 540 × 1170
    // units, 55 and 33 of them kept clear), and a 4:3 tablet (720 × 960).
    struct Screen {
        Vector2 canvas;
        SafeArea safe;
        std::vector<uint64_t> seeds;
    };
    const Screen screens[] = {{{540, 960}, {}, {3u, 8u, 11u, 21u}},
                              {{540, 1170}, {0, 55, 0, 33}, {3u, 8u}},
                              {{720, 960}, {0, 24, 0, 0}, {3u, 8u}}};
    for (const Screen& screen : screens)
        for (uint64_t seed : screen.seeds) {
            for (float speed : {1.5f, PlayerController::kSpeedCap}) {
                SCOPED_TRACE("canvas " + std::to_string(screen.canvas.x) + " x " + std::to_string(screen.canvas.y) +
                             ", seed " + std::to_string(seed) + ", speed " + std::to_string(speed));
                RoadGame road(seed, [&](Engine& engine) {
                    engine.setCanvasSize(screen.canvas);
                    engine.setSafeArea(screen.safe);
                });
                const float kCanvasWidth = screen.canvas.x, kCanvasHeight = screen.canvas.y;
                road.gems().UpdateGemNumber(12345);  // five digits on the counter
                const Camera& camera = *road.scene().find("camera")->get<Camera>();
                int wallsSeen = 0, failures = 0;
                runAtSpeed(road, speed, 10.0f, [&] {
                    road.game().ScoreText->text = "8888";
                    std::vector<Box> hud;
                    for (const char* name : {"road.score", "gems", "road.colors", "road.pause", "road.boost"})
                        if (SceneObject* o = road.scene().find(name); o && o->activeInHierarchy())
                            hud.push_back({name, o->get<RectTransform>()->canvasRect()});
                    for (size_t i = 0; i < hud.size(); ++i)
                        for (size_t j = i + 1; j < hud.size(); ++j)
                            if (overlap(hud[i].rect, hud[j].rect) && failures++ < 3)
                                ADD_FAILURE() << hud[i].name << " overlaps " << hud[j].name;
                    // The band where the coming walls appear: the landed road ahead, and the tiles
                    // that are about to land at its front (the last unit of their drop).
                    std::vector<SceneObject*> ahead;
                    landedAhead(road, &ahead);
                    for (SceneObject* tile : road.ground().children())
                        if (tile->localPosition().y > 0.0f && tile->localPosition().y < 1.0f) ahead.push_back(tile);
                    for (SceneObject* tile : ahead) {
                        // The tile's top, where the runner will run, is in view and clear of the HUD.
                        const Vector2 top = app::road::toCanvas(camera, tile->position() + Vector3{0, 0.54f, 0});
                        const bool onScreen = top.x > 0 && top.y > 0 && top.x < kCanvasWidth && top.y < kCanvasHeight;
                        if (!onScreen && failures++ < 3) ADD_FAILURE() << "a tile ahead is off screen at " << top.x;
                        for (const Box& b : hud)
                            if (b.rect.contains(top) && failures++ < 3)
                                ADD_FAILURE() << b.name << " covers a tile ahead";
                        SceneObject& wall = *tile->child(0);
                        if (!wall.get<MeshRenderer>()->enabled()) continue;
                        ++wallsSeen;
                        const UiRect r = wallRect(camera, wall);
                        if ((r.x < 0 || r.y < 0 || r.x + r.width > kCanvasWidth || r.y + r.height > kCanvasHeight) &&
                            failures++ < 3)
                            ADD_FAILURE() << "a coming wall is off screen at " << r.x << ", " << r.y;
                        for (const Box& b : hud)
                            if (overlap(r, b.rect) && failures++ < 3)
                                ADD_FAILURE() << b.name << " covers a coming wall at " << r.x << ", " << r.y;
                    }
                });
                EXPECT_GT(wallsSeen, 100);
            }
        }
}

}  // namespace
}  // namespace twotaps::testing
