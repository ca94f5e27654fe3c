// The engine's own per-frame cost: 1,000 scene objects each running a trivial frame hook,
// 100 running tweens and 100 sequences waiting on time, one 60 Hz frame at a time.
#include <benchmark/benchmark.h>

#include "core/engine.h"
#include "core/log.h"
#include "core/sequence.h"

using namespace twotaps;

namespace {

class Spinner final : public Component {
public:
    float angle = 0.0f;

protected:
    void update() override { angle += Engine::current().deltaTime(); }
};

// Carries a sequence that stays suspended, to load the scheduler without doing work of its own.
class Waiter final : public Component {
public:
    Sequence waitForever() {
        // One wait covers 216,000 frames of 1/60 s, and the loop starts another, so the sequence
        // never ends however long the benchmark runs.
        for (;;) co_await WaitSeconds{3600.0f};
    }
};

void BM_EngineFrame(benchmark::State& state) {
    log::setStderrEnabled(false);
    Engine engine;
    engine.loadScene([](Scene& scene) {
        for (int i = 0; i < 1000; ++i) scene.create("spinner").add<Spinner>();
        for (int i = 0; i < 100; ++i) scene.create("waiter").add<Waiter>();
    });
    engine.runFrame(1.0f / 60.0f);
    // get returns null for the spinner roots, so only the 100 waiters start a sequence.
    for (SceneObject* root : engine.scene().roots())
        if (auto* w = root->get<Waiter>()) w->startSequence(w->waitForever());
    int tweenRound = 0;
    auto startTweens = [&] {
        int n = 0;
        for (SceneObject* root : engine.scene().roots()) {
            // Stops after 100 roots, giving one tween each.
            if (n++ >= 100) break;
            const float target = (tweenRound % 2) ? 0.0f : 10.0f;
            // The huge duration keeps the tweens running through all measured frames.
            engine.tweens().moveLocal(*root, {target, target, target}, 1.0e9f);
        }
        ++tweenRound;
    };
    startTweens();
    for (auto _ : state) engine.runFrame(1.0f / 60.0f);
    // Read after the loop, these counters show that the intended load was still present at the
    // end.
    state.counters["objects"] = static_cast<double>(engine.scene().objectCount());
    state.counters["tweens"] = static_cast<double>(engine.tweens().running());
    state.counters["sequences"] = static_cast<double>(engine.sequences().running());
}

}  // namespace

BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
