/*
 * Gives each test an engine on a throwaway directory and steps it frame by frame, with physics
 * from a maker function that a linked-in file installs before main.
 */
#include "support/test_engine.h"

#include <cmath>
#include <random>

#include "core/error.h"
#include "core/log.h"
#include "core/physics.h"

namespace twotaps::testing {

std::unique_ptr<PhysicsWorld> (*makeTestPhysics)(Scene& scene) = nullptr;

TestEngine::TestEngine(bool withPhysics, uint64_t seed) {
    log::setStderrEnabled(false);
    std::random_device rd;
    dataDir_ = std::filesystem::temp_directory_path() / ("twotaps-test-" + std::to_string(rd()) + std::to_string(rd()));
    engine_ = std::make_unique<Engine>();
    engine_->device().setDataDirectory(dataDir_);
    engine_->random().reseed(seed);
    if (withPhysics) {
        TWOTAPS_ASSERT(makeTestPhysics, "this test program builds no physics back-end (support/test_physics.cpp)");
        engine_->setPhysics(makeTestPhysics(engine_->scene()));
    }
}

TestEngine::~TestEngine() {
    // The engine goes first, so that it no longer uses the directory being deleted.
    engine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
}

void TestEngine::build(const std::function<void(Scene&)>& build) { engine_->loadScene(build); }

bool TestEngine::runUntil(const std::function<bool()>& condition, int maxFrames, float dt) {
    for (int i = 0; i < maxFrames; ++i) {
        if (condition()) return true;
        engine_->runFrame(dt);
    }
    // Checks once more after the last frame, so maxFrames of 0 still tests the condition.
    return condition();
}

// Rounds up, less a small slack for float error: a quotient of 60.0001 gives 60 frames, 60.5 gives
// 61.
int TestEngine::framesFor(float seconds, float dt) { return static_cast<int>(std::ceil(seconds / dt - 1e-3)); }

}  // namespace twotaps::testing
