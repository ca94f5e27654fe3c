#pragma once

#include <functional>
#include <string>
#include <typeindex>

#include "core/ref.h"
#include "core/scene_object.h"

namespace twotaps {

class Collider;
class Engine;
class Sequence;
class Scene;
class TweenHandle;

/// What a collision hook is told about the other object.
struct Collision {
    Ref<SceneObject> other;
    std::string otherTag;
    Collider* otherCollider = nullptr;
    /// A contact point in scene coordinates.
    Vector3 point;
};

/// A behaviour attached to a scene object. The engine calls its hooks: created (`awake`), enabled,
/// disabled, before its first frame (`start`), every frame (`update`), physics trigger and
/// collision events, and destroyed. Hooks run on the main thread only.
class Component : public Lifetime {
public:
    Component() = default;
    ~Component() override = default;

    SceneObject& object() const { return *object_; }
    Scene& scene() const { return object_->scene(); }
    /// The engine that runs this component's scene: the one way game code reaches time, input,
    /// tweens and the main-thread queue.
    Engine& engine() const;
    template <class T>
    T* get() const {
        return object_->get<T>();
    }

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    /// Enabled and on an object that is active in the hierarchy.
    bool isActiveAndEnabled() const { return enabled_ && object_->activeInHierarchy() && !dead_; }
    /// False once the component (or its object) has been destroyed.
    bool isAlive() const { return !dead_; }

    /// Starts a timed sequence owned by this component: it runs at once up to its first wait.
    void startSequence(Sequence sequence);
    /// Ends every timed sequence of this component where it stands.
    void stopAllSequences();
    /// Runs `action` once after `seconds` of scaled time (unscaled if asked), unless this
    /// component is destroyed first.
    TweenHandle delayedCall(float seconds, std::function<void()> action, bool unscaled = false);

protected:
    friend class Scene;
    friend class SceneObject;
    friend class Engine;
    friend struct HookRunner;

    virtual void awake() {}
    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void onTriggerEnter(Collider& other) { (void)other; }
    virtual void onTriggerExit(Collider& other) { (void)other; }
    virtual void onCollisionEnter(const Collision& collision) { (void)collision; }
    virtual void onDestroy() {}

private:
    SceneObject* object_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enableNotified_ = false;  // onEnable has run and onDisable has not
    bool dead_ = false;
};

namespace detail {
/// The instance of `type` published in the running engine (Engine::current()), or null.
Component* runningInstance(std::type_index type);
/// Publishes `component` as the instance of `type` in its own engine.
void publishInstance(Component& component, std::type_index type);
}  // namespace detail

/// The class-wide reference of a controller that exists once in its scene: set at creation, a
/// later instance replaces it, cleared when the published instance is destroyed. The reference
/// lives in the engine's instance table (Engine::instances()), so two engines in one process each
/// have their own; `Instance()` reads the table of the running engine (the one whose frame, scene
/// change or hook is running on this thread).
///
///     class SoundManager : public Component, public SingleInstance<SoundManager> { ... };
///     void SoundManager::awake() { publishInstance(); }
template <class T>
class SingleInstance {
public:
    /// The instance published in the running engine, or null.
    static T* Instance() { return static_cast<T*>(detail::runningInstance(typeid(T))); }

protected:
    void publishInstance() { detail::publishInstance(*static_cast<T*>(this), typeid(T)); }
};

}  // namespace twotaps
