/*
 * Implements the scene graph node: links between parents and children, the effective active state,
 * and a world matrix computed on demand. Setters of the local transform only store the value and
 * mark the subtree dirty; localToWorld later rebuilds the matrix through the parents. Changes of
 * activity and new components are passed on to the scene, which also holds the list of objects
 * without a parent.
 */
#include "core/scene_object.h"

#include <algorithm>

#include "core/component.h"
#include "core/error.h"
#include "core/scene.h"

namespace twotaps {

SceneObject::SceneObject(Scene& scene, uint64_t id, std::string name)
    : scene_(&scene), id_(id), name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

void SceneObject::setActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    refreshActiveInHierarchy();
}

void SceneObject::refreshActiveInHierarchy() {
    // The parent's cached flag must already be current, hence the walk from the top down. Under an
    // inactive parent, setActive(true) leaves this false, so nothing is reported and the
    // descendants need no visit.
    const bool now = activeSelf_ && (parent_ == nullptr || parent_->activeInHierarchy_);
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    // Parents first, so a child's enable hook sees its parent active.
    scene_->objectActivityChanged(*this);
    // Walks a copy, since a hook that re-parents a child would change children_ during the loop.
    for (SceneObject* c : std::vector<SceneObject*>(children_)) c->refreshActiveInHierarchy();
}

void SceneObject::setParent(SceneObject* parent, bool keepScenePosition) {
    TWOTAPS_FAIL_IF(parent == this, "\"" + name() + "\" cannot be its own parent; it stays where it is");
    if (parent == parent_) return;
    // Climbs from the new parent to the root; meeting this object means the new parent is one of
    // its descendants.
    for (SceneObject* p = parent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    // Read before unlinking, because all three are computed through the old parent_.
    const Vector3 worldPos = position();
    const Quaternion worldRot = rotation();
    const Vector3 worldScale = lossyScale();

    if (parent_)
        std::erase(parent_->children_, this);
    else
        scene_->removeRoot(*this);
    parent_ = parent;
    if (parent_)
        parent_->children_.push_back(this);
    else
        scene_->addRoot(*this);

    if (keepScenePosition) {
        if (parent_) {
            localRotation_ = (parent_->rotation().inverse() * worldRot).normalized();
            // Divides per axis: a world scale of 6 under a parent scale of 2 gives a local scale
            // of 3. An axis on which the parent's scale is 0 gets 0 instead of a division by zero.
            const Vector3 ps = parent_->lossyScale();
            localScale_ = {ps.x != 0 ? worldScale.x / ps.x : 0, ps.y != 0 ? worldScale.y / ps.y : 0,
                           ps.z != 0 ? worldScale.z / ps.z : 0};
        } else {
            localRotation_ = worldRot;
            localScale_ = worldScale;
        }
        markTransformDirty();
        setPosition(worldPos);
    } else {
        markTransformDirty();
    }
    // Runs once the new link is in place, so moving an active object under an inactive parent
    // deactivates its subtree.
    refreshActiveInHierarchy();
}

SceneObject* SceneObject::child(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

int SceneObject::siblingIndex() const {
    const auto& list = parent_ ? parent_->children_ : scene_->roots();
    const auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

SceneObject* SceneObject::findChild(std::string_view name) const {
    for (SceneObject* c : children_)
        if (c->name_ == name) return c;
    return nullptr;
}

SceneObject* SceneObject::findInSubtree(std::string_view name) {
    if (name_ == name) return this;
    for (SceneObject* c : children_)
        if (SceneObject* found = c->findInSubtree(name)) return found;
    return nullptr;
}

void SceneObject::markTransformDirty() {
    // A dirty object's descendants are always dirty too, so the walk can stop there.
    if (worldDirty_) return;
    worldDirty_ = true;
    for (SceneObject* c : children_) c->markTransformDirty();
}

void SceneObject::setLocalPosition(Vector3 p) {
    localPosition_ = p;
    worldDirty_ = false;  // force the walk even if only this node was dirty
    markTransformDirty();
}

void SceneObject::setLocalRotation(Quaternion q) {
    localRotation_ = q;
    worldDirty_ = false;
    markTransformDirty();
}

void SceneObject::setLocalScale(Vector3 s) {
    localScale_ = s;
    worldDirty_ = false;
    markTransformDirty();
}

const Matrix4& SceneObject::localToWorld() const {
    if (worldDirty_) {
        const Matrix4 local = Matrix4::trs(localPosition_, localRotation_, localScale_);
        // The recursion cleans every ancestor first, so a clean object never has a dirty one above
        // it; markTransformDirty relies on that.
        world_ = parent_ ? parent_->localToWorld() * local : local;
        worldDirty_ = false;
    }
    return world_;
}

void SceneObject::setPosition(Vector3 p) {
    if (parent_)
        setLocalPosition(parent_->localToWorld().inverseAffine().transformPoint(p));
    else
        setLocalPosition(p);
}

Quaternion SceneObject::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

Vector3 SceneObject::lossyScale() const { return parent_ ? parent_->lossyScale().scaled(localScale_) : localScale_; }

void SceneObject::rotateSelf(Vector3 degrees) {
    // Multiplying on the right applies the turn in the object's own axes; normalizing keeps
    // rounding errors from building up over repeated turns.
    setLocalRotation((localRotation_ * Quaternion::euler(degrees)).normalized());
}

void SceneObject::translateSelf(Vector3 delta) { setPosition(position() + rotation().rotate(delta)); }

void SceneObject::attach(std::unique_ptr<Component> component) {
    Component& c = *component;
    // The owner is set and the component stored before the scene hears of it, so a creation hook
    // run from there can already reach its object and siblings.
    c.object_ = this;
    components_.push_back(std::move(component));
    scene_->componentAttached(c);
}

bool SceneObject::isComponentDead(const Component& c) { return c.dead_; }

}  // namespace twotaps
