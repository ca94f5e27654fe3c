/*
 * Carries objects and components from creation to release and runs their hooks in a fixed order. A
 * component enters through componentAttached, is awoken at once or when the outermost creation
 * guard ends, gets its start hook in runStartHooks and only then takes part in runUpdateHooks.
 * Destruction first marks and queues, then flushDestroyed runs the last hooks and frees the
 * memory. Because dead items stay allocated until that flush, loops over raw pointers can test
 * their flags after a hook has killed something.
 */
#include "core/scene.h"

#include <algorithm>

#include "core/engine.h"
#include "core/hooks.h"
#include "core/physics.h"
#include "core/sequence.h"

namespace twotaps {

Scene::Scene(Engine& engine) : engine_(&engine) {}

Scene::~Scene() { clear(); }

SceneObject& Scene::create(std::string name, SceneObject* parent) {
    auto object = std::make_unique<SceneObject>(*this, nextId_++, std::move(name));
    SceneObject& ref = *object;
    objects_.push_back(std::move(object));
    if (parent) {
        ref.parent_ = parent;
        parent->children_.push_back(&ref);
        // No hook is needed for this change of activity, as the new object has no components yet.
        ref.activeInHierarchy_ = parent->activeInHierarchy_;
    } else {
        roots_.push_back(&ref);
    }
    return ref;
}

SceneObject& Scene::instantiate(const Template& tmpl, SceneObject* parent) {
    // The guard outlives setParent, so creation hooks find the copy already under its final
    // parent.
    DeferredCreation guard(*this);
    SceneObject& root = tmpl(*this);
    if (parent) root.setParent(parent);
    return root;
}

Scene::DeferredCreation::DeferredCreation(Scene& scene) : scene_(scene) { ++scene_.deferDepth_; }

Scene::DeferredCreation::~DeferredCreation() {
    // Nested guards only count down: with two alive, the inner one takes the depth from 2 to 1 and
    // returns, and the outer one runs the whole batch.
    if (--scene_.deferDepth_ > 0) return;
    // Creation hooks may add components of their own; those run at once (depth is 0 now).
    std::vector<Ref<Component>> batch;
    // Swapping first gives a guard opened inside a hook an empty list of its own, so the batch
    // being walked never changes.
    batch.swap(scene_.pendingAwake_);
    for (Ref<Component>& ref : batch) {
        Component* c = ref.get();
        // An earlier hook of the batch may have killed or already awoken this component. One on an
        // inactive object is dropped here and awakes through objectActivityChanged.
        if (c && !c->dead_ && !c->awoken_ && c->object_->activeInHierarchy()) scene_.runAwake(*c);
    }
}

void Scene::componentAttached(Component& component) {
    components_.push_back(&component);
    pendingStart_.emplace_back(&component);
    // Colliders are registered whatever the object's activity, and before the creation hook can
    // run.
    if (auto* collider = dynamic_cast<Collider*>(&component)) registerCollider(*collider);
    if (auto* body = dynamic_cast<Rigidbody*>(&component)) body->attachedToObject();
    if (deferDepth_ > 0) {
        pendingAwake_.emplace_back(&component);
        return;
    }
    if (component.object_->activeInHierarchy()) runAwake(component);
}

void Scene::runAwake(Component& component) {
    // Set before the hook, so a hook that toggles its object's activity cannot make the component
    // awake twice.
    component.awoken_ = true;
    HookRunner::awake(component);
    notifyEnableState(component);
}

// Compares the wanted state with the one last reported, so enable and disable hooks alternate
// strictly. The flag changes before each hook, which keeps a nested call from reporting the same
// change again.
void Scene::notifyEnableState(Component& c) {
    if (!c.awoken_ || c.dead_) return;
    const bool shouldBeEnabled = c.enabled_ && c.object_->activeInHierarchy() && !c.object_->destroyed_;
    if (shouldBeEnabled && !c.enableNotified_) {
        c.enableNotified_ = true;
        HookRunner::onEnable(c);
    } else if (!shouldBeEnabled && c.enableNotified_) {
        c.enableNotified_ = false;
        HookRunner::onDisable(c);
    }
}

void Scene::objectActivityChanged(SceneObject& object) {
    // Indexed, with the size read on each round, because a hook may add components to this object
    // and reallocate the vector.
    for (size_t i = 0; i < object.components_.size(); ++i) {
        Component& c = *object.components_[i];
        if (c.dead_) continue;
        if (!c.awoken_) {
            if (object.activeInHierarchy() && deferDepth_ == 0) runAwake(c);
            continue;
        }
        notifyEnableState(c);
    }
}

void Scene::addRoot(SceneObject& object) { roots_.push_back(&object); }

void Scene::removeRoot(SceneObject& object) { std::erase(roots_, &object); }

// Marks the whole subtree but queues only its top. Destroying a child of an already marked parent
// therefore does nothing.
void Scene::destroy(SceneObject& object) {
    if (object.destroyQueued_ || object.destroyed_) return;
    object.destroyQueued_ = true;
    markDestroyed(object);
    destroyQueue_.push_back(&object);
}

void Scene::markDestroyed(SceneObject& object) {
    object.destroyed_ = true;
    for (SceneObject* c : object.children_) markDestroyed(*c);
}

void Scene::destroy(Component& component) {
    if (component.dead_) return;
    if (std::find(componentDestroyQueue_.begin(), componentDestroyQueue_.end(), &component) ==
        componentDestroyQueue_.end())
        componentDestroyQueue_.push_back(&component);
}

// Hooks run while the component still counts as alive, so lookups on its object still find it.
// Sequences stop afterwards, which also ends those the hooks started. A component that never awoke
// gets no destroyed hook.
void Scene::killComponent(Component& c) {
    if (c.dead_) return;
    if (c.enableNotified_) {
        c.enableNotified_ = false;
        HookRunner::onDisable(c);
    }
    if (c.awoken_) HookRunner::onDestroy(c);
    c.dead_ = true;
    engine_->sequences().stopAll(c);
    if (auto* collider = dynamic_cast<Collider*>(&c)) unregisterCollider(*collider);
    if (auto* body = dynamic_cast<Rigidbody*>(&c)) body->detachedFromObject();
    c.expireLifetime();
    deadThisFrame_ = true;
}

void Scene::destroyImmediate(SceneObject& object) {
    if (object.lifetimeToken().expired()) return;  // already gone
    markDestroyed(object);
    // Children before parents, each object's components in order.
    std::vector<SceneObject*> order;
    // Gathers the tree before any hook runs. For A with children B and C, where B has child D, the
    // order is D, B, C, A.
    std::function<void(SceneObject&)> collect = [&](SceneObject& o) {
        for (SceneObject* c : o.children_) collect(*c);
        order.push_back(&o);
    };
    collect(object);
    for (SceneObject* o : order)
        for (auto& c : o->components_) killComponent(*c);
    if (object.parent_)
        std::erase(object.parent_->children_, &object);
    else
        removeRoot(object);
    object.parent_ = nullptr;
    // Lifetimes expire only after every component in the tree has been killed, so the hooks above
    // run with all these objects unexpired.
    for (SceneObject* o : order) {
        o->destroyQueued_ = false;
        o->expireLifetime();
    }
    // Only the top is taken out of the queue. Queued descendants stay in it, and flushDestroyed
    // skips them by their expired lifetime.
    std::erase(destroyQueue_, &object);
    deadThisFrame_ = true;
}

void Scene::flushDestroyed() {
    // Destroyed hooks may destroy more; keep going until nothing is left.
    while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
        std::vector<Component*> components;
        // The queue is emptied before the hooks run, so what they destroy lands in a fresh queue
        // and is taken on the next round.
        components.swap(componentDestroyQueue_);
        for (Component* c : components) {
            killComponent(*c);
        }
        std::vector<SceneObject*> objects;
        objects.swap(destroyQueue_);
        for (SceneObject* o : objects)
            if (!o->lifetimeToken().expired()) destroyImmediate(*o);
    }
    if (!deadThisFrame_) return;
    deadThisFrame_ = false;
    // The raw pointers must go first: this test reads the components, which the owning lists below
    // then free.
    std::erase_if(components_, [](Component* c) { return c->dead_; });
    std::erase_if(pendingStart_, [](const Ref<Component>& r) { return !r; });
    for (auto& object : objects_)
        std::erase_if(object->components_, [](const std::unique_ptr<Component>& c) { return c->dead_; });
    std::erase_if(objects_, [](const std::unique_ptr<SceneObject>& o) { return o->lifetimeToken().expired(); });
}

void Scene::clear() {
    // Raised by hand instead of with a guard, whose end would awake the components collected
    // meanwhile; here they are discarded.
    ++deferDepth_;  // nothing new wakes up while the scene goes away
    // Walks a copy, since destroyImmediate removes each root from the list.
    for (SceneObject* root : std::vector<SceneObject*>(roots_)) destroyImmediate(*root);
    destroyQueue_.clear();
    componentDestroyQueue_.clear();
    --deferDepth_;
    pendingAwake_.clear();
    flushDestroyed();
    // Objects that destroyed hooks created during the unload go too.
    while (!roots_.empty()) {
        for (SceneObject* root : std::vector<SceneObject*>(roots_)) destroyImmediate(*root);
        flushDestroyed();
    }
    objects_.clear();
}

void Scene::runStartHooks() {
    std::vector<Ref<Component>> batch;
    // Components attached by a start hook go into the emptied list and wait for the next call.
    batch.swap(pendingStart_);
    for (Ref<Component>& ref : batch) {
        Component* c = ref.get();
        if (!c || c->dead_) continue;
        if (c->awoken_ && c->isActiveAndEnabled() && !c->object_->destroyed_) {
            c->started_ = true;
            HookRunner::start(*c);
        } else {
            pendingStart_.push_back(ref);  // waits until it is active and enabled
        }
    }
}

void Scene::runUpdateHooks() {
    // Hooks may spawn or destroy: iterate a snapshot and skip what died meanwhile.
    const std::vector<Component*> snapshot = components_;
    for (Component* c : snapshot) {
        if (c->dead_ || !c->started_ || c->object_->destroyed_ || !c->enabled_ || !c->object_->activeInHierarchy())
            continue;
        HookRunner::update(*c);
    }
}

// Objects queued for destruction are still linked in the tree, so they can be found until the
// flush.
SceneObject* Scene::find(std::string_view name) const {
    for (SceneObject* root : roots_)
        if (SceneObject* found = root->findInSubtree(name)) return found;
    return nullptr;
}

void Scene::registerCollider(Collider& collider) {
    colliders_.push_back(&collider);
    // An observer hears only of changes made while it is set; earlier colliders have to be read
    // from colliders().
    if (colliderObserver_) colliderObserver_->colliderAdded(collider);
}

void Scene::unregisterCollider(Collider& collider) {
    if (colliderObserver_) colliderObserver_->colliderRemoved(collider);
    std::erase(colliders_, &collider);
}

}  // namespace twotaps
