/*
 * Simulates a scene's colliders in a Bullet world and keeps the two in step. Each collider has one
 * Entry that owns its shape and Bullet object; the observer calls only create, mark or erase
 * entries, and the Bullet side is built at the next step. step() pushes scene poses into the
 * world, simulates, writes dynamic poses back, and then sends collision events followed by trigger
 * events. The pose last written to an object is remembered, which is how a move made by the game
 * is told from one made by the physics.
 */
#include "platform/physics/bullet_physics.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "core/engine.h"

namespace twotaps {

namespace {
btVector3 toBt(Vector3 v) { return {v.x, v.y, v.z}; }
Vector3 fromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion toBt(Quaternion q) { return {q.x, q.y, q.z, q.w}; }
Quaternion fromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

/// A shape's local scaling for its object's world scale (a mirrored axis scales the same).
btVector3 shapeScaling(Vector3 scale) { return {std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)}; }

/// The collider's shape at its object's world `scale`: a sphere takes the largest axis; a
/// collider of another kind is a small sphere.
std::unique_ptr<btCollisionShape> makeShape(Collider& collider, Vector3 scale) {
    if (auto* box = dynamic_cast<BoxCollider*>(&collider)) {
        // Bullet takes half extents: a size of 2 × 4 × 6 becomes 1 × 2 × 3.
        auto shape = std::make_unique<btBoxShape>(toBt(box->size * 0.5f));
        shape->setLocalScaling(shapeScaling(scale));
        return shape;
    }
    if (auto* sphere = dynamic_cast<SphereCollider*>(&collider)) {
        // The scale goes into the radius itself: radius 0.5 at scale (1, -3, 2) gives 1.5. A later
        // change of scale therefore needs a new sphere, while a box only gets a new local scaling.
        const float s = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
        return std::make_unique<btSphereShape>(sphere->radius * s);
    }
    return std::make_unique<btSphereShape>(0.01f);
}
}  // namespace

// What the physics holds for one collider. Its address has to stay fixed while it lives, since the
// Bullet object's user pointer and the collider's physicsHandle both point to it. The object in
// turn points to the shape, so the two are replaced together.
struct BulletPhysics::Entry {
    Collider* collider = nullptr;
    uint64_t serial = 0;  // creation order: the order events are delivered in
    Kind kind = Kind::Static;
    // Starts true and is set again by colliderChanged(); the next syncToWorld() of an active
    // collider then rebuilds shape and object.
    bool dirty = true;
    bool inWorld = false;
    // Whether the collider had a rigid body when built. The kind alone cannot tell, since a
    // trigger is Kind::Trigger with or without one, and dispatchTriggers() needs to know.
    bool hasBody = false;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object;  // a btRigidBody for bodies
    Vector3 shapeScale{1, 1, 1};
    // The object's own pose as last read when scene and Bullet agreed. For a dynamic body, a
    // difference from it means that the game moved the object.
    Vector3 writtenPosition;
    Quaternion writtenRotation;
    /// A dynamic body's pose before the last step (for interpolated drawing), when it took part.
    btTransform beforeStep;
    bool stepped = false;
};

BulletSetUp::BulletSetUp() : configuration_(std::make_unique<btDefaultCollisionConfiguration>()) {}
// Defined here, where Bullet's classes are complete: the header only declares them, and a
// unique_ptr cannot delete an incomplete type.
BulletSetUp::~BulletSetUp() = default;
BulletSetUp::BulletSetUp(BulletSetUp&&) noexcept = default;
BulletSetUp& BulletSetUp::operator=(BulletSetUp&&) noexcept = default;

BulletPhysics::BulletPhysics(Scene& scene, BulletSetUp setUp) : scene_(scene) {
    // A set-up moved from has nothing left to give.
    configuration_ =
        setUp.configuration_ ? std::move(setUp.configuration_) : std::make_unique<btDefaultCollisionConfiguration>();
    // Each part is handed on as a raw pointer and must outlive the world. The members are declared
    // in this same order, so they are destroyed in reverse, the world first.
    dispatcher_ = std::make_unique<btCollisionDispatcher>(configuration_.get());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                       configuration_.get());
    world_->setGravity(toBt(gravity_));
    scene_.setColliderObserver(this);
    // Colliders that were there before the observer was set get their entries now, in the scene's
    // order, which also fixes their serials.
    for (Collider* c : scene_.colliders()) colliderAdded(*c);
}

// The observer is cleared only if it is still this one, so another world that has taken the scene
// over keeps its place. Objects leave the Bullet world before their entries free them, since the
// world holds bare pointers.
BulletPhysics::~BulletPhysics() {
    if (scene_.colliderObserver() == this) scene_.setColliderObserver(nullptr);
    for (auto& [collider, entry] : entries_) removeFromWorld(*entry);
    entries_.clear();
}

void BulletPhysics::setGravity(Vector3 g) {
    gravity_ = g;
    world_->setGravity(toBt(g));
}

void BulletPhysics::colliderAdded(Collider& collider) { entryFor(collider); }

void BulletPhysics::colliderChanged(Collider& collider) { entryFor(collider).dirty = true; }

void BulletPhysics::colliderRemoved(Collider& collider) {
    auto it = entries_.find(&collider);
    if (it == entries_.end()) return;
    removeFromWorld(*it->second);
    entries_.erase(it);
}

BulletPhysics::Entry& BulletPhysics::entryFor(Collider& collider) {
    auto& slot = entries_[&collider];
    if (!slot) {
        slot = std::make_unique<Entry>();
        slot->collider = &collider;
        // Serials only count up. touching_ and overlapping_ may still name a removed collider, and
        // a new one at the same address is not mistaken for it.
        slot->serial = nextSerial_++;
        collider.physicsHandle = slot.get();
    }
    return *slot;
}

void BulletPhysics::removeFromWorld(Entry& entry) {
    if (!entry.inWorld) return;
    // upcast() gives null for a plain collision object. Bodies and plain objects are entered and
    // removed through different calls, and the same test picks the call when adding.
    if (auto* body = btRigidBody::upcast(entry.object.get()))
        world_->removeRigidBody(body);
    else
        world_->removeCollisionObject(entry.object.get());
    entry.inWorld = false;
}

void BulletPhysics::build(Entry& entry) {
    // Out of the world first: the assignments below free the old shape and object, which the world
    // would otherwise still point to. syncToWorld() puts the new object in afterwards.
    removeFromWorld(entry);
    Collider& c = *entry.collider;
    Rigidbody* body = c.attachedRigidbody();
    // Being a trigger wins over having a body, so a trigger on a dynamic rigid body is not
    // simulated as one.
    if (c.isTrigger)
        entry.kind = Kind::Trigger;
    else if (!body)
        entry.kind = Kind::Static;
    else if (body->isKinematic)
        entry.kind = Kind::Kinematic;
    else
        entry.kind = Kind::Dynamic;
    entry.hasBody = body != nullptr;

    const Vector3 scale = c.object().lossyScale();
    entry.shapeScale = scale;
    entry.shape = makeShape(c, scale);

    btTransform pose;
    pose.setIdentity();
    const Quaternion rotation = c.object().rotation();
    // Bullet's origin is the collider's centre in world space, not the object's position: centre
    // (0, 1, 0) on an unrotated, unscaled object at (5, 0, 0) gives (5, 1, 0).
    pose.setOrigin(toBt(c.object().localToWorld().transformPoint(c.center)));
    pose.setRotation(toBt(rotation));

    entry.object = makeObject(entry.kind, body, *entry.shape, pose);
    // The way back from a Bullet contact to its entry, used by both dispatch methods.
    entry.object->setUserPointer(&entry);
    // With the pose recorded here, syncToWorld() does not take a freshly built dynamic body for
    // one that the game has moved.
    entry.writtenPosition = c.object().position();
    entry.writtenRotation = rotation;
    entry.dirty = false;
}

// A dynamic or kinematic collider is a rigid body (a kinematic one of no mass that never
// sleeps); a static collider or a trigger is a plain collision object.
std::unique_ptr<btCollisionObject> BulletPhysics::makeObject(Kind kind, const Rigidbody* body, btCollisionShape& shape,
                                                             const btTransform& pose) {
    if (kind == Kind::Dynamic || kind == Kind::Kinematic) {
        // Bullet takes zero mass to mean immovable, so a dynamic body gets at least 0.001 even
        // when its mass is set to 0.
        const float mass = kind == Kind::Dynamic ? std::max(0.001f, body->mass) : 0.0f;
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f) shape.calculateLocalInertia(mass, inertia);
        // No motion state is given (the null argument): poses are set on the body and read from it
        // directly.
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &shape, inertia);
        info.m_startWorldTransform = pose;
        info.m_friction = 0.6f;
        info.m_restitution = 0.1f;
        auto rigid = std::make_unique<btRigidBody>(info);
        if (kind == Kind::Kinematic) {
            rigid->setCollisionFlags(rigid->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            rigid->setActivationState(DISABLE_DEACTIVATION);
        } else {
            rigid->setLinearVelocity(toBt(body->velocity));
            // The Rigidbody's value is in degrees per second and Bullet's in radians: 180 becomes
            // about 3.14.
            rigid->setAngularVelocity(toBt(body->angularVelocity * kDegToRad));
            if (!body->useGravity) rigid->setGravity(btVector3(0, 0, 0));
        }
        return rigid;
    }
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(&shape);
    object->setWorldTransform(pose);
    if (kind == Kind::Trigger)
        object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    return object;
}

// Brings one entry in line with its collider before a step, in the order presence, shape, scale,
// pose. An inactive collider is only taken out of the world; its Bullet object is kept for when it
// becomes active again.
void BulletPhysics::syncToWorld(Entry& entry) {
    Collider& c = *entry.collider;
    const bool wanted = c.isActiveAndEnabled() && !c.object().isDestroyed();
    if (!wanted) {
        removeFromWorld(entry);
        return;
    }
    if (entry.dirty || !entry.object) build(entry);
    const Vector3 scale = c.object().lossyScale();
    // A rebuild has just recorded the current scale, so this catches a change of scale that came
    // without a colliderChanged() call.
    if (scale != entry.shapeScale) {
        if (dynamic_cast<SphereCollider*>(&c)) {
            build(entry);
        } else {
            entry.shape->setLocalScaling(shapeScaling(scale));
            entry.shapeScale = scale;
        }
    }
    if (!entry.inWorld) {
        if (auto* body = btRigidBody::upcast(entry.object.get()))
            world_->addRigidBody(body);
        else
            world_->addCollisionObject(entry.object.get());
        entry.inWorld = true;
    }
    const Vector3 position = c.object().position();
    const Quaternion rotation = c.object().rotation();
    // Exact comparison works because the written pose was read from the object itself. An
    // untouched dynamic body is left alone, so Bullet's own state carries on undisturbed; the
    // other kinds have their pose set at every step.
    if (entry.kind == Kind::Dynamic) {
        // The game moved the object itself: teleport the body there.
        if (position == entry.writtenPosition && rotation.x == entry.writtenRotation.x &&
            rotation.y == entry.writtenRotation.y && rotation.z == entry.writtenRotation.z &&
            rotation.w == entry.writtenRotation.w)
            return;
    }
    btTransform pose;
    pose.setOrigin(toBt(c.object().localToWorld().transformPoint(c.center)));
    pose.setRotation(toBt(rotation));
    entry.object->setWorldTransform(pose);
    if (auto* body = btRigidBody::upcast(entry.object.get())) {
        body->setInterpolationWorldTransform(pose);
        // A sleeping body is not simulated, so one teleported into mid-air would hang there
        // without this.
        if (entry.kind == Kind::Dynamic) body->activate(true);
    }
    entry.writtenPosition = position;
    entry.writtenRotation = rotation;
}

// The body whose pose flows from Bullet to the scene, or null for static, kinematic and trigger
// entries and for those out of the world.
btRigidBody* BulletPhysics::movingBody(Entry& entry) {
    // A collider that has never been active has no Bullet object yet.
    if (!entry.object || entry.kind != Kind::Dynamic || !entry.inWorld) return nullptr;
    return btRigidBody::upcast(entry.object.get());
}

void BulletPhysics::writeBack(Entry& entry) {
    btRigidBody* body = movingBody(entry);
    if (!body) return;
    writePose(entry, body->getWorldTransform());
    if (Rigidbody* rb = entry.collider->attachedRigidbody()) rb->velocity = fromBt(body->getLinearVelocity());
}

// Places the object so that its collider matches a body's world pose. The rotation is set first,
// because the centre offset taken afterwards depends on it.
void BulletPhysics::writePose(Entry& entry, const btTransform& pose) {
    SceneObject& o = entry.collider->object();
    const Quaternion rotation = fromBt(pose.getRotation());
    SceneObject* parent = o.parent();
    // The parent's rotation is taken off: with the parent turned 90° about an axis and the body
    // 120° about the same one, the local turn is 30°. Normalising keeps rounding errors from
    // building up.
    o.setLocalRotation(parent ? (parent->rotation().inverse() * rotation).normalized() : rotation);
    // The body's origin is the collider's centre: move the object so that its centre lands there.
    const Vector3 centreOffset = o.localToWorld().transformVector(entry.collider->center);
    // With an offset of (0, 2, 0) and the body at (0, 5, 0), the object goes to (0, 3, 0).
    o.setPosition(fromBt(pose.getOrigin()) - centreOffset);
    // Read back from the object rather than taken from the pose: the way through the parent may
    // round, and later comparisons are exact.
    entry.writtenPosition = o.position();
    entry.writtenRotation = o.rotation();
}

// Moves only the scene objects; the Bullet bodies keep their simulated poses. Since writePose()
// also records the drawn pose as written, the next step does not take it for a move by the game.
void BulletPhysics::interpolate(float alpha) {
    // At 1 every object already stands where the last step put it.
    if (!(alpha < 1.0f)) return;
    alpha = std::max(alpha, 0.0f);
    for (Collider* c : scene_.colliders()) {
        auto it = entries_.find(c);
        if (it == entries_.end()) continue;
        Entry& entry = *it->second;
        btRigidBody* body = movingBody(entry);
        if (!body || !entry.stepped || c->object().isDestroyed()) continue;
        // The game moved the object itself since: it is teleported at the next step instead.
        const Quaternion r = c->object().rotation();
        if (c->object().position() != entry.writtenPosition || r.x != entry.writtenRotation.x ||
            r.y != entry.writtenRotation.y || r.z != entry.writtenRotation.z || r.w != entry.writtenRotation.w)
            continue;
        const btTransform& after = body->getWorldTransform();
        btTransform pose;
        // Going from x = 2 to x = 4, an alpha of 0.25 draws the object at 2.5.
        pose.setOrigin(entry.beforeStep.getOrigin().lerp(after.getOrigin(), alpha));
        pose.setRotation(entry.beforeStep.getRotation().slerp(after.getRotation(), alpha));
        writePose(entry, pose);
    }
}

void BulletPhysics::step(float seconds) {
    if (seconds <= 0.0f) return;
    // Colliders in creation order (the scene's list), so runs repeat exactly.
    const std::vector<Collider*> colliders = scene_.colliders();
    for (Collider* c : colliders) {
        Entry& entry = entryFor(*c);
        syncToWorld(entry);
        btRigidBody* body = movingBody(entry);
        entry.stepped = body != nullptr;
        // Taken after the sync, so an object that was just teleported is drawn from its new place
        // instead of sweeping across from the old one.
        if (body) entry.beforeStep = body->getWorldTransform();
    }
    // The fixed step equals the time given, so Bullet does one substep of exactly that length
    // instead of saving up time towards its default of 1/60 s.
    world_->stepSimulation(seconds, 1, seconds);
    for (Collider* c : colliders)
        if (auto it = entries_.find(c); it != entries_.end()) writeBack(*it->second);
    // Events come last, when the poses of all bodies have been written back, so hooks see the
    // scene as it is after the step.
    dispatchCollisions();
    dispatchTriggers();
}

// Reports pairs that touch now and did not at the last step. touching_ carries the pairs over from
// step to step; a contact that ends only drops out of it, without an event.
void BulletPhysics::dispatchCollisions() {
    std::set<std::pair<uint64_t, uint64_t>> now;
    std::vector<std::pair<Entry*, Entry*>> entered;
    std::vector<Vector3> points;
    const int manifolds = dispatcher_->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        auto* a = static_cast<Entry*>(m->getBody0()->getUserPointer());
        auto* b = static_cast<Entry*>(m->getBody1()->getUserPointer());
        if (!a || !b || a->kind == Kind::Trigger || b->kind == Kind::Trigger) continue;
        // At least one side has to be dynamic: two objects moved only by the game, or not at all,
        // report no collision.
        if (a->kind != Kind::Dynamic && b->kind != Kind::Dynamic) continue;
        // A manifold may outlast the contact or hold points that are still apart. The first point
        // within 0.01 counts as touching: a gap of 0.03 does not, a penetration of -0.002 does.
        int touchingPoint = -1;
        for (int p = 0; p < m->getNumContacts(); ++p)
            if (m->getContactPoint(p).getDistance() <= 0.01f) {
                touchingPoint = p;
                break;
            }
        if (touchingPoint < 0) continue;
        // Lower serial first, so that a pair found as (7, 3) and as (3, 7) has one key.
        if (a->serial > b->serial) std::swap(a, b);
        const auto key = std::make_pair(a->serial, b->serial);
        // The pair was already seen through another manifold in this step; it is reported once.
        if (!now.insert(key).second) continue;
        if (!touching_.count(key)) {
            entered.emplace_back(a, b);
            points.push_back(fromBt(m->getContactPoint(touchingPoint).getPositionWorldOnA()));
        }
    }
    touching_ = std::move(now);
    // Deliver in id order; a hook may destroy colliders, so look them up again each time.
    std::vector<size_t> order(entered.size());
    // Indices are sorted instead of the pairs, which keeps points lined up with entered: pairs (2,
    // 5) and (1, 9) give the order 1, 0.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return std::make_pair(entered[x].first->serial, entered[x].second->serial) <
               std::make_pair(entered[y].first->serial, entered[y].second->serial);
    });
    for (size_t i : order) {
        const uint64_t sa = entered[i].first->serial, sb = entered[i].second->serial;
        Collider* ca = nullptr;
        Collider* cb = nullptr;
        for (auto& [collider, entry] : entries_) {
            if (entry->serial == sa) ca = collider;
            if (entry->serial == sb) cb = collider;
        }
        if (!ca || !cb || !ca->isAlive() || !cb->isAlive()) continue;
        physics_events::collisionEnter(*ca, *cb, points[i]);
        // Each side is told with itself as the first argument, the second one only if both are
        // still alive after the first one's hook.
        if (ca->isAlive() && cb->isAlive()) physics_events::collisionEnter(*cb, *ca, points[i]);
    }
}

namespace {
// Collects the objects that touch self during a contactTest(). Bullet calls addSingleResult() for
// each contact point, so an object with four points comes up four times and is kept once.
struct OverlapCollector : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* self;
    std::vector<const btCollisionObject*> hits;
    explicit OverlapCollector(const btCollisionObject* s) : self(s) {}
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override {
        // A positive distance is a gap between the shapes; only touching or overlapping ones
        // count.
        if (cp.getDistance() > 0.0f) return 0;
        const btCollisionObject* other =
            a->getCollisionObject() == self ? b->getCollisionObject() : a->getCollisionObject();
        if (std::find(hits.begin(), hits.end(), other) == hits.end()) hits.push_back(other);
        return 0;
    }
};
}  // namespace

void BulletPhysics::dispatchTriggers() {
    std::vector<Entry*> triggers;
    for (auto& [collider, entry] : entries_)
        if (entry->kind == Kind::Trigger && entry->inWorld) triggers.push_back(entry.get());
    std::sort(triggers.begin(), triggers.end(), [](Entry* a, Entry* b) { return a->serial < b->serial; });

    std::set<std::pair<uint64_t, uint64_t>> now;  // (trigger, other)
    for (Entry* t : triggers) {
        OverlapCollector collector(t->object.get());
        world_->contactTest(t->object.get(), collector);
        for (const btCollisionObject* o : collector.hits) {
            auto* other = static_cast<Entry*>(o->getUserPointer());
            if (!other || other == t) continue;
            // Two triggers overlapping report nothing, and neither does a pair without a rigid body.
            if (other->kind == Kind::Trigger) continue;
            // hasBody rather than the kind, so a trigger that itself has a rigid body also notices
            // static colliders.
            if (!t->hasBody && !other->hasBody) continue;
            now.insert({t->serial, other->serial});
        }
    }
    std::vector<std::pair<uint64_t, uint64_t>> entered;
    std::vector<std::pair<uint64_t, uint64_t>> left;
    // The two differences make the events: with (1, 4) and (1, 5) before and (1, 5) and (1, 6)
    // now, (1, 6) has entered and (1, 4) has left.
    for (const auto& key : now)
        if (!overlapping_.count(key)) entered.push_back(key);
    for (const auto& key : overlapping_)
        if (!now.count(key)) left.push_back(key);
    overlapping_ = std::move(now);

    // Pairs are kept as serials and looked up just before delivery, because an earlier hook may
    // have removed or disabled a collider. One that is out of the world gives null, and its pair
    // is passed over.
    auto lookup = [&](uint64_t serial) -> Collider* {
        for (auto& [collider, entry] : entries_)
            if (entry->serial == serial) return entry->inWorld ? collider : nullptr;
        return nullptr;
    };
    auto deliver = [&](const std::vector<std::pair<uint64_t, uint64_t>>& pairs, bool enter) {
        for (const auto& [ts, os] : pairs) {
            Collider* trigger = lookup(ts);
            Collider* other = lookup(os);
            // An object that was disabled or destroyed leaves without an exit event.
            if (!trigger || !other || !trigger->isAlive() || !other->isAlive()) continue;
            if (enter) {
                physics_events::triggerEnter(*trigger, *other);
                if (trigger->isAlive() && other->isAlive()) physics_events::triggerEnter(*other, *trigger);
            } else {
                physics_events::triggerExit(*trigger, *other);
                if (trigger->isAlive() && other->isAlive()) physics_events::triggerExit(*other, *trigger);
            }
        }
    };
    // Exits go first, so an object that passes from one trigger straight into another leaves the
    // old one before it enters the new one.
    deliver(left, false);
    deliver(entered, true);
}

int BulletPhysics::activeBodies() const {
    int n = 0;
    // An entry in the world has been built, so its object can be used without a null check.
    // Sleeping bodies are not active and do not count.
    for (const auto& [collider, entry] : entries_)
        if (entry->kind == Kind::Dynamic && entry->inWorld && entry->object->isActive()) ++n;
    return n;
}

}  // namespace twotaps
