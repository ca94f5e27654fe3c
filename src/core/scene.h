#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/component.h"
#include "core/scene_object.h"

namespace twotaps {

class Collider;
class Engine;
class Scene;

/// A function that builds a fresh object tree and returns its root (what a visual editor would
/// store as a prefab). Called by Scene::instantiate.
using Template = std::function<SceneObject&(Scene&)>;

/// Receives the scene's collider changes (the physics back-end).
class ColliderObserver {
public:
    virtual ~ColliderObserver() = default;
    virtual void colliderAdded(Collider& collider) = 0;
    /// The collider's body changed (a rigid body added, removed or re-configured).
    virtual void colliderChanged(Collider& collider) = 0;
    virtual void colliderRemoved(Collider& collider) = 0;
};

/// Owns every scene object. Destruction is deferred to the end of the frame (the frame's last
/// step before the main-thread queue), except for destroyImmediate.
class Scene {
public:
    explicit Scene(Engine& engine);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Engine& engine() const { return *engine_; }

    /// A new, active object at the scene root (or under `parent`).
    SceneObject& create(std::string name, SceneObject* parent = nullptr);
    /// Builds a copy of a template under `parent` (null: scene root). Creation hooks of the new
    /// components run once the whole copy is built.
    SceneObject& instantiate(const Template& tmpl, SceneObject* parent = nullptr);

    /// Destroys the object and its children at the end of this frame. Until then it is still
    /// there (and still a child of its parent), but its hooks no longer run.
    void destroy(SceneObject& object);
    /// Destroys one component at the end of this frame.
    void destroy(Component& component);
    /// Destroys the object at once: destroyed hooks run now, it leaves its parent now.
    void destroyImmediate(SceneObject& object);

    /// The first object with this name (depth first over the roots), active or not; null if none.
    SceneObject* find(std::string_view name) const;
    const std::vector<SceneObject*>& roots() const { return roots_; }
    /// Number of live objects (not yet freed).
    size_t objectCount() const { return objects_.size(); }

    /// While a guard lives, creation hooks of added components wait and run, in the order the
    /// components were added, when the outermost guard ends. Scene building uses one.
    class DeferredCreation {
    public:
        explicit DeferredCreation(Scene& scene);
        ~DeferredCreation();
        DeferredCreation(const DeferredCreation&) = delete;
        DeferredCreation& operator=(const DeferredCreation&) = delete;

    private:
        Scene& scene_;
    };

    // Engine-facing --------------------------------------------------------------------------------
    void runStartHooks();
    void runUpdateHooks();
    /// Frees what was destroyed this frame (destroyed hooks run first, children before parents).
    void flushDestroyed();
    /// Destroys everything at once (scene unload).
    void clear();

    const std::vector<Collider*>& colliders() const { return colliders_; }
    void setColliderObserver(ColliderObserver* observer) { colliderObserver_ = observer; }
    ColliderObserver* colliderObserver() const { return colliderObserver_; }

private:
    friend class SceneObject;
    friend class Component;
    friend class Collider;

    void componentAttached(Component& component);
    void runAwake(Component& component);
    void notifyEnableState(Component& component);
    void objectActivityChanged(SceneObject& object);
    void addRoot(SceneObject& object);
    void removeRoot(SceneObject& object);
    void markDestroyed(SceneObject& object);
    void killComponent(Component& component);
    void registerCollider(Collider& collider);
    void unregisterCollider(Collider& collider);

    Engine* engine_;
    uint64_t nextId_ = 1;
    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<SceneObject*> roots_;
    std::vector<Component*> components_;  // creation order; hooks run in this order
    std::vector<Ref<Component>> pendingStart_;
    std::vector<Ref<Component>> pendingAwake_;
    std::vector<SceneObject*> destroyQueue_;
    std::vector<Component*> componentDestroyQueue_;
    std::vector<Collider*> colliders_;
    ColliderObserver* colliderObserver_ = nullptr;
    int deferDepth_ = 0;
    bool deadThisFrame_ = false;
};

}  // namespace twotaps
