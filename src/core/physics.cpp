/*
 * Passes collider and rigid body changes to the scene's observer, if one is set, and hands contact
 * events to the components of an object. A body has no observer call of its own: changing,
 * attaching or detaching it reports the colliders on its object again.
 */
#include "core/physics.h"

#include "core/hooks.h"
#include "core/scene.h"

namespace twotaps {

Rigidbody* Collider::attachedRigidbody() const { return object().get<Rigidbody>(); }

void Collider::shapeChanged() {
    if (!isAlive()) return;
    if (ColliderObserver* observer = scene().colliderObserver()) observer->colliderChanged(*this);
}

void Rigidbody::changed() {
    if (!isAlive()) return;
    for (Collider* c : object().getAll<Collider>()) c->shapeChanged();
}

void Rigidbody::attachedToObject() {
    // Colliders already on the object become part of this body.
    if (ColliderObserver* observer = scene().colliderObserver())
        for (Collider* c : object().getAll<Collider>()) observer->colliderChanged(*c);
}

void Rigidbody::detachedFromObject() {
    // The colliders may be going away with the body, so only those still alive are reported.
    if (ColliderObserver* observer = scene().colliderObserver())
        for (Collider* c : object().getAll<Collider>())
            if (c->isAlive()) observer->colliderChanged(*c);
}

namespace physics_events {

namespace {
template <class F>
void forEachHookTarget(Collider& self, F&& f) {
    SceneObject& object = self.object();
    if (object.isDestroyed()) return;
    // Hooks may add components: walk a snapshot.
    std::vector<Component*> targets;
    for (const auto& c : object.components()) targets.push_back(c.get());
    // The state is tested just before each call, so a component that an earlier hook disabled is
    // skipped; one added by a hook gets no call for this event.
    for (Component* c : targets)
        if (c->isActiveAndEnabled()) f(*c);
}
}  // namespace

void triggerEnter(Collider& self, Collider& other) {
    forEachHookTarget(self, [&](Component& c) { HookRunner::triggerEnter(c, other); });
}

void triggerExit(Collider& self, Collider& other) {
    forEachHookTarget(self, [&](Component& c) { HookRunner::triggerExit(c, other); });
}

void collisionEnter(Collider& self, Collider& other, Vector3 point) {
    Collision collision{Ref<SceneObject>(&other.object()), other.object().tag(), &other, point};
    forEachHookTarget(self, [&](Component& c) { HookRunner::collisionEnter(c, collision); });
}

}  // namespace physics_events

}  // namespace twotaps
