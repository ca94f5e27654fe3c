#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/device.h"
#include "core/input.h"
#include "core/main_thread_queue.h"
#include "core/preferences.h"
#include "core/random.h"
#include "core/safe_area.h"
#include "core/scene.h"
#include "core/sequence.h"
#include "core/service.h"
#include "core/tween.h"

namespace twotaps {

class PhysicsWorld;
class Renderer;

/// The frame loop. `runFrame` runs these steps, in this order (this list is the one statement of
/// the order; tests/core/frame_loop_test.cpp logs every step and holds it):
///  1. phase callbacks BeforeInput (the window pumps its events; input scripts and bots queue theirs)
///  2. input: queued pointer, key and text events go to the user interface; the rest are taps
///  3. `start` hooks of components that have not started yet
///  4. `update` hooks of every active, enabled component, in creation order
///  5. the physics steps and their trigger and collision events: the world moves on in fixed
///     steps of kPhysicsStep seconds of scaled time, as many as it takes to reach (or just pass)
///     the frame's time, then what is drawn is interpolated between the last two steps (so a 30 Hz
///     and a 144 Hz display see the same rubble and the same triggers)
///  6. delayed calls and tweens
///  7. timed sequences waiting for time or for the next frame
///  8. drawing (when a renderer is set)
///  9. timed sequences waiting for the end of the frame
/// 10. deferred destruction
/// 11. phase callbacks BeforeQueue (clients hand over what is due), then the main-thread queue
///     (each item runs like a hook: an error raised inside it is logged with the place it was
///     posted from, and the rest of the batch runs)
/// 12. the audio update (music fades), on unscaled time
/// 13. phase callbacks FrameEnd (trace flush, screenshots)
/// A scene change asked for during the frame (`loadScene`) happens after step 13.
/// The frame time is the real frame's length (at most 1/3 s) times the time scale.
/// The controllers published by `SingleInstance<T>::publishInstance`, by type: what
/// `T::Instance()` reads. A later instance replaces the earlier one; an entry reads null once its
/// component is freed.
class InstanceTable {
public:
    Component* find(std::type_index type) const;
    void publish(std::type_index type, Component& component);

private:
    std::vector<std::pair<std::type_index, Ref<Component>>> entries_;
};

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// The running engine: the one whose frame, scene change or hook is running on this thread,
    /// else the last one made on this thread that still lives. It is the engine's one
    /// process-wide seam (docs/ARCHITECTURE.md, "What is process-wide"): `T::Instance()` reads
    /// it, and so does code that has neither a component nor a scene at hand (a button's
    /// handler that opens another scene). Code with a component reaches its engine through
    /// `Component::engine()`, with a scene through `Scene::engine()`.
    static Engine& current();
    static Engine* currentOrNull();
    /// Makes `engine` the running engine on this thread while the guard lives.
    class Running {
    public:
        explicit Running(Engine& engine);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        Engine* previous_;
    };

    Scene& scene() { return *scene_; }
    Input& input() { return input_; }
    SequenceScheduler& sequences() { return sequences_; }
    Tweens& tweens() { return tweens_; }
    MainThreadQueue& mainThread() { return mainThread_; }

    // The run's state ------------------------------------------------------------------------------
    /// The game's one seeded generator: game logic draws from it alone, so that a run with a seed
    /// and an input script is repeatable frame for frame.
    Random& random() { return random_; }
    /// The stored preferences (in memory until the run opens them on its data directory).
    Preferences& preferences() { return preferences_; }
    /// The data directory, the device's identifier, the network's reachability.
    Device& device() { return device_; }
    /// The run's service back-ends (database, remote configuration, push, ads, sound), which the
    /// app installs; `service<Seam>()` is the installed one, null when none is.
    Services& services() { return services_; }
    template <class Seam>
    Seam* service() const {
        return services_.get<Seam>();
    }
    /// The sound device: the installed one, or a silent one of this engine's own.
    AudioDevice& audio() { return services_.audio(); }
    /// The controllers published in this engine's scenes (SingleInstance).
    InstanceTable& instances() { return instances_; }
    /// State that outlives scenes (what the game keeps from one scene to the next, such as "the
    /// tutorial has been shown in this run"): one value-initialised T per engine, made when first
    /// asked for, freed with the engine.
    template <class T>
    T& runState() {
        std::shared_ptr<void>& slot = runState_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    // The screen ---------------------------------------------------------------------------------
    /// The canvas the user interface is laid out on and the 3D view fills, in canvas units: 540 ×
    /// 960 on a 9:16 screen, longer one way on other shapes (core/ui.h, canvasSizeFor), so that it
    /// fills the whole screen. The window sets it from its size, a headless run from its picture's;
    /// 540 × 960 until then.
    Vector2 canvasSize() const { return canvasSize_; }
    void setCanvasSize(Vector2 size) { canvasSize_ = size; }
    /// What the user interface keeps clear of at the screen's edges (set by the window).
    const SafeArea& safeArea() const { return safeArea_; }
    void setSafeArea(SafeArea area) { safeArea_ = area; }

    // Time -------------------------------------------------------------------------------------
    /// Seconds of the current frame after the time scale.
    float deltaTime() const { return deltaTime_; }
    float unscaledDeltaTime() const { return unscaledDeltaTime_; }
    /// Scaled seconds since the engine started, up to and including this frame.
    double time() const { return time_; }
    double unscaledTime() const { return unscaledTime_; }
    float timeScale() const { return timeScale_; }
    /// 0 pauses everything on scaled time; unscaled tweens and sequences go on.
    void setTimeScale(float scale) { timeScale_ = scale < 0.0f ? 0.0f : scale; }
    /// Number of the current frame (from 0); before the first frame, 0.
    int64_t frameCount() const { return frame_; }
    bool inFrame() const { return inFrame_; }

    /// Seconds of scaled time in one physics step (60 steps a second).
    static constexpr float kPhysicsStep = 1.0f / 60.0f;

    /// Runs one frame whose real length was `seconds`.
    void runFrame(float seconds);
    /// Runs `frames` frames of `seconds` each (tests and headless runs).
    void runFrames(int frames, float seconds = 1.0f / 60.0f);

    // Scenes -----------------------------------------------------------------------------------
    /// Replaces the scene: everything of the old one goes (objects, tweens, sequences), then
    /// `build` makes the new one inside a deferred-creation guard. During a frame this happens
    /// at the end of the frame. The main-thread queue is kept (service clients live across
    /// scenes), so work posted for a component must check that its target still lives (a Ref).
    void loadScene(std::function<void(Scene&)> build);

    // Back-ends --------------------------------------------------------------------------------
    void setPhysics(std::unique_ptr<PhysicsWorld> physics);
    PhysicsWorld* physics() const { return physics_.get(); }
    void setRenderer(Renderer* renderer) { renderer_ = renderer; }
    Renderer* renderer() const { return renderer_; }

    /// Extension points for the app around the fixed steps.
    enum class Phase {
        /// Before the input step: platforms pump their events, input scripts and bots queue theirs.
        BeforeInput,
        /// Before the main-thread queue runs: clients hand over what is due by this frame.
        BeforeQueue,
        /// The very end of the frame: trace flushes, screenshots.
        FrameEnd
    };
    int addPhaseCallback(Phase phase, std::function<void()> callback);
    void removePhaseCallback(int id);

    void requestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

private:
    void runPhase(Phase phase);
    void stepPhysics();
    void unloadScene();

    std::unique_ptr<Scene> scene_;
    Input input_;
    SequenceScheduler sequences_;
    Tweens tweens_;
    MainThreadQueue mainThread_;
    Random random_;
    Preferences preferences_;
    Device device_;
    Services services_;
    InstanceTable instances_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> runState_;
    std::unique_ptr<PhysicsWorld> physics_;
    Renderer* renderer_ = nullptr;

    struct Callback {
        int id;
        Phase phase;
        std::function<void()> run;
    };
    std::vector<Callback> callbacks_;
    int nextCallbackId_ = 1;

    std::function<void(Scene&)> pendingScene_;
    float deltaTime_ = 0.0f;
    float unscaledDeltaTime_ = 0.0f;
    double time_ = 0.0;
    double unscaledTime_ = 0.0;
    float timeScale_ = 1.0f;
    Vector2 canvasSize_{540.0f, 960.0f};
    SafeArea safeArea_;
    /// Scaled seconds the physics world is ahead of the frame's time: 0 up to one step.
    double physicsLead_ = 0.0;
    int64_t frame_ = 0;
    int64_t nextFrame_ = 0;
    bool inFrame_ = false;
    bool quitRequested_ = false;
    Engine* previous_ = nullptr;
};

}  // namespace twotaps
