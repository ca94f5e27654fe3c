#pragma once

#include <cstdint>
#include <memory>

#include "core/component.h"
#include "core/vector.h"

namespace twotaps {

class Rigidbody;

/// A collision volume in the physics world. A trigger collider reports trigger entered / left
/// instead of colliding. A collider without a rigid body is static (moved only by its transform).
class Collider : public Component {
public:
    bool isTrigger = false;
    /// Offset of the volume's centre in the object's own frame.
    Vector3 center;

    /// Rigid body on the same object, or null.
    Rigidbody* attachedRigidbody() const;
    /// Back-end slot (the physics world keeps its own object here).
    void* physicsHandle = nullptr;
    /// Call after changing isTrigger, center or the size on a live collider.
    void shapeChanged();

protected:
    void onEnable() override { shapeChanged(); }
    void onDisable() override { shapeChanged(); }
};

/// An axis-aligned box in the object's frame; `size` is scaled by the object's scale.
class BoxCollider final : public Collider {
public:
    Vector3 size = Vector3::one();
};

/// A sphere; `radius` is scaled by the largest axis of the object's scale.
class SphereCollider final : public Collider {
public:
    float radius = 0.5f;
};

/// Makes the object's colliders move under physics: gravity and contacts (dynamic) or only by
/// its transform while still reporting contacts (kinematic).
class Rigidbody final : public Component {
public:
    /// Kilograms. Read back exactly as set: the road game stores colour indices here.
    float mass = 1.0f;
    bool useGravity = true;
    bool isKinematic = false;
    /// Scene units per second (dynamic bodies; set to give an initial push).
    Vector3 velocity;
    /// Degrees per second about x, y, z.
    Vector3 angularVelocity;

    /// Call after changing mass, gravity or kinematic flags on a live body.
    void changed();

private:
    friend class Scene;
    void attachedToObject();
    void detachedFromObject();
};

/// The physics back-end (Bullet): steps the world and delivers trigger entered / left and
/// collision entered to the components of both objects, in a deterministic order.
class PhysicsWorld {
public:
    virtual ~PhysicsWorld() = default;
    /// Moves the world on by `seconds` of scaled time (nothing happens at 0): one step, with its
    /// events. The engine steps by its fixed kPhysicsStep.
    virtual void step(float seconds) = 0;
    /// Places the moving objects `alpha` (0..1) of the way from their poses before the last step
    /// to their poses after it, for drawing; at 1 they stay where the last step put them. The
    /// world itself keeps its own poses, and an object the game moved meanwhile is left alone.
    virtual void interpolate(float alpha) { (void)alpha; }
    virtual Vector3 gravity() const = 0;
    virtual void setGravity(Vector3 g) = 0;
};

/// Event delivery shared by back-ends: calls the hook on every live, enabled component of the
/// collider's object.
namespace physics_events {
void triggerEnter(Collider& self, Collider& other);
void triggerExit(Collider& self, Collider& other);
void collisionEnter(Collider& self, Collider& other, Vector3 point);
}  // namespace physics_events

}  // namespace twotaps
