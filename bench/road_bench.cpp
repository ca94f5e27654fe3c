// Simulation cost of one frame of a headless Colour road game at the speed cap with a boost
// running: frame hooks, Bullet triggers, tile falls and recycling, tweens, particles. Goal: a
// median of at most 100 µs per frame on one core (run under `taskset -c 0`).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "core/device.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/preferences.h"
#include "core/random.h"
#include "kit/app_settings.h"
#include "kit/games.h"
#include "local/gem_controller.h"
#include "platform/physics/bullet_physics.h"
#include "road/game_controller.h"
#include "road/player_controller.h"
#include "support/app_scenes.h"

namespace {

using namespace twotaps;

constexpr float kDt = 1.0f / 60.0f;

class BoostedRoad {
public:
    BoostedRoad() {
        log::setStderrEnabled(false);
        dir_ = std::filesystem::temp_directory_path() / "twotaps-road-bench";
        scenes_.settings.ads = "off";
        engine_ = std::make_unique<Engine>();
        engine_->device().setDataDirectory(dir_);
        engine_->random().reseed(11);
        engine_->setPhysics(std::make_unique<BulletPhysics>(engine_->scene()));
        engine_->loadScene(scenes_.scene("road"));
        engine_->runFrame(kDt);
        engine_->input().queuePressNamed("road.play");
        engine_->runFrame(kDt);
        engine_->input().queuePressNamed("road.tutorial");
        engine_->runFrames(2, kDt);
    }
    ~BoostedRoad() {
        engine_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    /// One frame, with a boost bought again at the cap whenever the last one has ended.
    void frame() {
        PlayerController* player = PlayerController::Instance();
        if (player && !player->isBoostSpeedMode) {
            player->Speed = PlayerController::kSpeedCap;
            GemController::Instance()->numberOfGem = 10;
            player->OnBootspeedClicked();
        }
        engine_->runFrame(kDt);
    }
    bool running() const { return GameController::Instance() && !GameController::Instance()->IsGameOver_; }

private:
    std::filesystem::path dir_;
    twotaps::testing::AppScenes scenes_;
    std::unique_ptr<Engine> engine_;
};

void BM_RoadFrameAtCapWithBoost(benchmark::State& state) {
    BoostedRoad road;
    for (int i = 0; i < 120; ++i) road.frame();  // warm up: the pool turns, falls are under way
    for (auto _ : state) road.frame();
    if (!road.running()) state.SkipWithError("the game ended during the run");
}
BENCHMARK(BM_RoadFrameAtCapWithBoost)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
