#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/physics.h"
#include "core/scene.h"

class btCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDiscreteDynamicsWorld;
class btCollisionObject;
class btCollisionShape;
class btRigidBody;
class btTransform;

namespace twotaps {

/// The part of a Bullet world that takes long to make and needs no scene: the collision
/// configuration, whose memory pools (a few megabytes, touched as they are made) are most of the
/// cost of a world. A window's start makes it on another thread while the window opens.
class BulletSetUp {
public:
    BulletSetUp();
    ~BulletSetUp();
    BulletSetUp(BulletSetUp&&) noexcept;
    BulletSetUp& operator=(BulletSetUp&&) noexcept;

private:
    friend class BulletPhysics;
    std::unique_ptr<btCollisionConfiguration> configuration_;
};

/// The physics world on Bullet: static colliders (no rigid body) and kinematic bodies follow
/// their objects' transforms, dynamic bodies fall under gravity and collide, and their poses are
/// written back to their objects after each step. Trigger overlaps are tested afresh for every
/// trigger each step (exact enter / exit steps); collisions are read from the contact manifolds.
/// Events are delivered in the order of the objects' ids, so runs repeat exactly. Between steps,
/// interpolate() places dynamic objects between their last two poses for drawing.
class BulletPhysics final : public PhysicsWorld, public ColliderObserver {
public:
    /// The world of `scene`, made with `setUp` (made now when none is given).
    explicit BulletPhysics(Scene& scene, BulletSetUp setUp = {});
    ~BulletPhysics() override;

    void step(float seconds) override;
    void interpolate(float alpha) override;
    Vector3 gravity() const override { return gravity_; }
    void setGravity(Vector3 g) override;

    void colliderAdded(Collider& collider) override;
    void colliderChanged(Collider& collider) override;
    void colliderRemoved(Collider& collider) override;

    /// Dynamic bodies that are awake (benchmarks, tests).
    int activeBodies() const;

private:
    enum class Kind { Static, Kinematic, Dynamic, Trigger };
    struct Entry;

    Entry& entryFor(Collider& collider);
    void build(Entry& entry);
    static std::unique_ptr<btCollisionObject> makeObject(Kind kind, const Rigidbody* body, btCollisionShape& shape,
                                                         const btTransform& pose);
    void removeFromWorld(Entry& entry);
    void syncToWorld(Entry& entry);
    void writeBack(Entry& entry);
    void writePose(Entry& entry, const btTransform& pose);
    btRigidBody* movingBody(Entry& entry);
    void dispatchCollisions();
    void dispatchTriggers();

    Scene& scene_;
    Vector3 gravity_{0, -9.81f, 0};
    std::unique_ptr<btCollisionConfiguration> configuration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::unordered_map<Collider*, std::unique_ptr<Entry>> entries_;
    uint64_t nextSerial_ = 1;
    std::set<std::pair<uint64_t, uint64_t>> touching_;
    std::set<std::pair<uint64_t, uint64_t>> overlapping_;
};

}  // namespace twotaps
