// The Stack game's simulation cost per 60 Hz frame, headless and without drawing, on the real
// scene (tower, camera rig, catch plane, panels, sound, ads) with Bullet physics:
//  - BM_StackTowerAlone: the built-in player places perfect blocks for ever (no rubble);
//  - BM_StackRubble100: the same, with 100 rubble pieces tumbling at once (each one that reaches
//    the catch plane is replaced by a new one dropped beside the tower).
// Run on one core: taskset -c 2 build-stack/bench/twotaps_bench_stack
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/audio_clip.h"
#include "core/device.h"
#include "core/engine.h"
#include "core/log.h"
#include "core/mesh.h"
#include "core/physics.h"
#include "core/preferences.h"
#include "core/random.h"
#include "kit/app_settings.h"
#include "kit/games.h"
#include "platform/physics/bullet_physics.h"
#include "stack/game_stack_controller.h"
#include "stack/scene/stack_bot.h"
#include "stack/the_stack.h"
#include "support/app_scenes.h"

using namespace twotaps;

namespace {

struct HeadlessStack {
    HeadlessStack() {
        log::setStderrEnabled(false);
        dataDir = std::filesystem::temp_directory_path() / "twotaps-stack-bench";
        std::filesystem::remove_all(dataDir);
        engine.device().setDataDirectory(dataDir);
        engine.random().reseed(7);
        scenes.settings.game = "stack";
        scenes.settings.headless = true;
        scenes.settings.ads = "off";
        scenes.settings.autoplay = -1;
        engine.setPhysics(std::make_unique<BulletPhysics>(engine.scene()));
        engine.loadScene(scenes.scene("stack"));
        bot = engine.scene().find("stack.bot")->get<app::StackBot>();
        bot->cutEvery = 0;  // perfect placements only: the tower alone
        // Into the game, a few blocks up.
        for (int i = 0; i < 600; ++i) engine.runFrame(kDt);
        stack = GameStackController::Instance()->stackManager.get();
    }
    ~HeadlessStack() {
        engine.loadScene([](Scene&) {});
        std::filesystem::remove_all(dataDir);
    }

    static constexpr float kDt = 1.0f / 60.0f;
    std::filesystem::path dataDir;
    twotaps::testing::AppScenes scenes;
    Engine engine;
    app::StackBot* bot = nullptr;
    TheStack* stack = nullptr;
};

/// Keeps `count` rubble pieces in the air beside the tower, made as the game makes them.
class RubbleRain {
public:
    RubbleRain(HeadlessStack& game, int count) : game_(game), random_(99) {
        pieces_.resize(static_cast<size_t>(count));
        for (auto& piece : pieces_) piece = drop(random_.rangeInclusive(0.0f, 12.0f));
    }
    void topUp() {
        for (auto& piece : pieces_)
            if (!piece) piece = drop(0.0f);
    }
    int falling() const {
        int n = 0;
        for (const auto& piece : pieces_) n += piece ? 1 : 0;
        return n;
    }

private:
    Ref<SceneObject> drop(float extraHeight) {
        Scene& scene = game_.engine.scene();
        const float level = static_cast<float>(game_.stack->scoreCount);
        SceneObject& cube = scene.create("Rubble");
        auto& filter = cube.add<MeshFilter>();
        filter.sharedMesh = Mesh::cube();
        auto& renderer = cube.add<MeshRenderer>();
        cube.add<BoxCollider>();
        // Beside the tower on one of its four sides, from just below the top.
        const float side = random_.rangeInclusive(0, 1) ? 1.0f : -1.0f;
        const float along = random_.rangeInclusive(-2.5f, 2.5f);
        const float out = side * random_.rangeInclusive(2.6f, 4.5f);
        const bool onX = random_.rangeInclusive(0, 1) == 1;
        cube.setPosition({onX ? out : along, level - 1.0f - extraHeight, onX ? along : out});
        cube.setLocalScale({random_.rangeInclusive(0.15f, 1.2f), 1.0f, random_.rangeInclusive(0.5f, 3.5f)});
        auto& body = cube.add<Rigidbody>();
        body.angularVelocity = {random_.rangeInclusive(-90.0f, 90.0f), 0.0f, random_.rangeInclusive(-90.0f, 90.0f)};
        renderer.sharedMaterials = {game_.stack->stackMat};
        return Ref<SceneObject>(cube);
    }

    HeadlessStack& game_;
    Random random_;
    std::vector<Ref<SceneObject>> pieces_;
};

void BM_StackTowerAlone(benchmark::State& state) {
    HeadlessStack game;
    for (auto _ : state) game.engine.runFrame(HeadlessStack::kDt);
    state.counters["score"] = game.stack->scoreCount;
    state.counters["objects"] = static_cast<double>(game.engine.scene().objectCount());
}

void BM_StackRubble100(benchmark::State& state) {
    HeadlessStack game;
    RubbleRain rain(game, 100);
    auto* physics = static_cast<BulletPhysics*>(game.engine.physics());
    double awake = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        rain.topUp();
        game.engine.runFrame(HeadlessStack::kDt);
        awake += physics->activeBodies();
        ++frames;
    }
    state.counters["awake bodies"] = frames ? awake / static_cast<double>(frames) : 0.0;
    state.counters["score"] = game.stack->scoreCount;
}

}  // namespace

BENCHMARK(BM_StackTowerAlone)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StackRubble100)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
