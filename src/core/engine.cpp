/*
 * Drives a run frame by frame: each frame advances the clocks, takes input, runs hooks, physics,
 * tweens and sequences, draws, then drains posted work. A thread-local pointer names the running
 * engine; frames and scene changes set it through a scoped guard, so code without a component or
 * scene at hand reaches the right one. Scene changes asked for inside a frame are parked and
 * carried out once the frame's steps are over.
 */
#include "core/engine.h"

#include <algorithm>

#include "core/audio_clip.h"
#include "core/error.h"
#include "core/hooks.h"
#include "core/physics.h"
#include "core/renderer.h"
#include "core/trace.h"

namespace twotaps {

namespace {
/// The running engine of this thread (Engine::current()).
thread_local Engine* runningEngine = nullptr;
// Bounds the catch-up work after a stall: a 2 s hitch counts as 1/3 s, about 20 physics steps at
// time scale 1.
constexpr float kLongestFrame = 1.0f / 3.0f;
}  // namespace

Component* InstanceTable::find(std::type_index type) const {
    for (const auto& [t, component] : entries_)
        if (t == type) return component.get();
    return nullptr;
}

void InstanceTable::publish(std::type_index type, Component& component) {
    for (auto& [t, entry] : entries_)
        if (t == type) {
            // Overwriting in place keeps one entry per type, which lookup relies on because it
            // returns the first match.
            entry = Ref<Component>(component);
            return;
        }
    entries_.emplace_back(type, Ref<Component>(component));
}

namespace detail {
Component* runningInstance(std::type_index type) {
    Engine* engine = runningEngine;
    return engine ? engine->instances().find(type) : nullptr;
}
void publishInstance(Component& component, std::type_index type) {
    component.engine().instances().publish(type, component);
}
}  // namespace detail

Engine::Running::Running(Engine& engine) : previous_(std::exchange(runningEngine, &engine)) {}
Engine::Running::~Running() { runningEngine = previous_; }

Engine::Engine() : scene_(std::make_unique<Scene>(*this)) {
    previous_ = std::exchange(runningEngine, this);
    trace::setClock(0, 0.0);
}

Engine::~Engine() {
    {
        // Code run by the teardown can still reach this engine through current(), even if another
        // engine was running.
        Running running(*this);
        unloadScene();
        physics_.reset();
    }
    if (runningEngine == this) runningEngine = previous_;
}

Engine& Engine::current() {
    TWOTAPS_ASSERT(runningEngine, "no engine is running");
    return *runningEngine;
}

Engine* Engine::currentOrNull() { return runningEngine; }

void Engine::setPhysics(std::unique_ptr<PhysicsWorld> physics) { physics_ = std::move(physics); }

int Engine::addPhaseCallback(Phase phase, std::function<void()> callback) {
    const int id = nextCallbackId_++;
    callbacks_.push_back({id, phase, std::move(callback)});
    return id;
}

void Engine::removePhaseCallback(int id) {
    std::erase_if(callbacks_, [id](const Callback& c) { return c.id == id; });
}

void Engine::runPhase(Phase phase) {
    // Callbacks may add or remove callbacks.
    std::vector<Callback> snapshot;
    // The copies fix the set for this pass: a callback removed by an earlier one still runs, and
    // one added waits for the phase's next run.
    for (const Callback& c : callbacks_)
        if (c.phase == phase) snapshot.push_back(c);
    for (Callback& c : snapshot) HookRunner::run(nullptr, "frame callback", c.run);
}

void Engine::runFrame(float seconds) {
    Running running(*this);
    unscaledDeltaTime_ = std::clamp(seconds, 0.0f, kLongestFrame);
    deltaTime_ = unscaledDeltaTime_ * timeScale_;
    frame_ = nextFrame_++;
    time_ += deltaTime_;
    unscaledTime_ += unscaledDeltaTime_;
    trace::setClock(frame_, time_);
    sequences_.beginFrame(frame_, time_, unscaledTime_);
    inFrame_ = true;
    // Nothing is meant to raise out of a step; if something does, the engine is not left inside a frame.
    struct FrameEnd {
        bool& inFrame;
        ~FrameEnd() { inFrame = false; }
    } frameEnd{inFrame_};

    runPhase(Phase::BeforeInput);
    input_.dispatch(*scene_);
    scene_->runStartHooks();
    scene_->runUpdateHooks();
    stepPhysics();
    tweens_.step(deltaTime_, unscaledDeltaTime_);
    sequences_.resumeTimedAndNextFrame();
    if (renderer_) renderer_->render(*scene_);
    sequences_.resumeEndOfFrame();
    scene_->flushDestroyed();
    runPhase(Phase::BeforeQueue);
    mainThread_.drain();
    services_.audio().update(unscaledDeltaTime_);
    runPhase(Phase::FrameEnd);
    // Cleared here as well as by the guard, because loadScene below would otherwise park the scene
    // again instead of building it.
    inFrame_ = false;

    if (pendingScene_) {
        auto build = std::move(pendingScene_);
        pendingScene_ = nullptr;
        loadScene(std::move(build));
    }
}

void Engine::stepPhysics() {
    if (!physics_ || deltaTime_ <= 0.0f) return;
    // The world runs ahead of the frame by less than a step: with frames of exactly one step it
    // steps once a frame and draws the step's own poses.
    physicsLead_ -= deltaTime_;
    // From a lead of 0, a 1/144 s frame takes one step, leaving a lead of about 0.0097 s and a
    // blend of 0.42; the next frame takes none and blends at 0.83.
    while (physicsLead_ < 0.0) {
        physics_->step(kPhysicsStep);
        physicsLead_ += kPhysicsStep;
    }
    physics_->interpolate(1.0f - static_cast<float>(physicsLead_ / kPhysicsStep));
}

void Engine::runFrames(int frames, float seconds) {
    for (int i = 0; i < frames && !quitRequested_; ++i) runFrame(seconds);
}

void Engine::unloadScene() {
    tweens_.clear();
    scene_->clear();
    sequences_.clear();
    // Catches tweens added while the scene and sequences were being cleared.
    tweens_.clear();
}

void Engine::loadScene(std::function<void(Scene&)> build) {
    if (inFrame_) {
        // A later request in the same frame replaces this one, so only the last scene asked for is
        // built.
        pendingScene_ = std::move(build);
        return;
    }
    Running running(*this);
    unloadScene();
    // A scene left while paused must not freeze the next one.
    setTimeScale(1.0f);
    Scene::DeferredCreation guard(*scene_);
    build(*scene_);
}

}  // namespace twotaps
