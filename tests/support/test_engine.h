#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/engine.h"

namespace twotaps {
class PhysicsWorld;
}

namespace twotaps::testing {

/// Makes the physics world of a TestEngine with physics: Bullet, set by support/test_physics.cpp,
/// which the test programs whose tests use physics compile in (tests/CMakeLists.txt, PHYSICS).
extern std::unique_ptr<PhysicsWorld> (*makeTestPhysics)(Scene& scene);

/// A headless engine for one test: a fresh temporary data directory, in-memory preferences,
/// stderr logging off, the game's generator seeded, and optionally Bullet physics. Everything a
/// run holds is the engine's, so a fresh TestEngine is the one reset point a test needs.
class TestEngine {
public:
    explicit TestEngine(bool withPhysics = false, uint64_t seed = 1);
    ~TestEngine();

    Engine& engine() { return *engine_; }
    Scene& scene() { return engine_->scene(); }
    const std::filesystem::path& dataDir() const { return dataDir_; }

    /// Builds a scene (creation hooks run when `build` returns).
    void build(const std::function<void(Scene&)>& build);
    void runFrames(int frames, float dt = 1.0f / 60.0f) { engine_->runFrames(frames, dt); }
    /// Runs frames until `condition` holds, at most `maxFrames`; true if it held.
    bool runUntil(const std::function<bool()>& condition, int maxFrames, float dt = 1.0f / 60.0f);
    /// Frames that `seconds` of game time take at `dt`.
    static int framesFor(float seconds, float dt = 1.0f / 60.0f);

private:
    std::filesystem::path dataDir_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace twotaps::testing
