#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ref.h"
#include "core/vector.h"

namespace twotaps {

class Component;
class Scene;

/// An object of the scene graph: a transform (parent, ordered children, local position, rotation
/// and scale), an active flag, a name, a tag and components. Owned by its Scene; created with
/// Scene::create or Scene::instantiate, freed at the end of the frame in which it is destroyed.
class SceneObject final : public Lifetime {
public:
    SceneObject(Scene& scene, uint64_t id, std::string name);
    ~SceneObject() override;

    uint64_t id() const { return id_; }
    Scene& scene() const { return *scene_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }

    // Activity ------------------------------------------------------------------------------------
    bool activeSelf() const { return activeSelf_; }
    /// Active itself and every parent active.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    /// Shows or hides the object with its children; components get their enable / disable hooks.
    void setActive(bool active);
    /// Marked for destruction (deferred or immediate): hooks no longer run.
    bool isDestroyed() const { return destroyed_; }

    // Hierarchy -----------------------------------------------------------------------------------
    SceneObject* parent() const { return parent_; }
    /// Re-parents the object (null: scene root), appended as the last child. With `keepScenePosition`
    /// the scene position, rotation and scale stay; otherwise the local values stay.
    void setParent(SceneObject* parent, bool keepScenePosition = false);
    int childCount() const { return static_cast<int>(children_.size()); }
    SceneObject* child(int index) const;
    const std::vector<SceneObject*>& children() const { return children_; }
    int siblingIndex() const;
    /// The first direct child with that name, or null.
    SceneObject* findChild(std::string_view name) const;
    /// The first object with that name in this subtree (depth first, this object included), or null.
    SceneObject* findInSubtree(std::string_view name);

    // Transform -----------------------------------------------------------------------------------
    Vector3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vector3 p);
    Quaternion localRotation() const { return localRotation_; }
    void setLocalRotation(Quaternion q);
    /// Local rotation as Euler angles in degrees (z, then x, then y).
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void setLocalEulerAngles(Vector3 degrees) { setLocalRotation(Quaternion::euler(degrees)); }
    Vector3 localScale() const { return localScale_; }
    void setLocalScale(Vector3 s);

    /// Position in the scene (world) frame.
    Vector3 position() const { return localToWorld().translation(); }
    void setPosition(Vector3 p);
    Quaternion rotation() const;
    /// The scale of the parents times the local scale (exact for unrotated hierarchies).
    Vector3 lossyScale() const;
    const Matrix4& localToWorld() const;

    /// Rotates about the object's own axes by `degrees` (Euler angles).
    void rotateSelf(Vector3 degrees);
    /// Moves by `delta` given in the object's own axes (rotation only, not scale).
    void translateSelf(Vector3 delta);

    // Components ----------------------------------------------------------------------------------
    /// Adds a component. Its creation hook runs at once, unless the scene is being built or a
    /// template is being copied, in which case it runs when that is done (so fields set right
    /// after `add` are seen by it).
    template <class T, class... Args>
    T& add(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        attach(std::move(component));
        return ref;
    }
    /// The first component of type T (or derived from it), or null.
    template <class T>
    T* get() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !isComponentDead(*c)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getAll() const {
        std::vector<T*> out;
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !isComponentDead(*c)) out.push_back(t);
        return out;
    }
    /// The first T on this object or its descendants (depth first).
    template <class T>
    T* getInChildren(bool includeInactive = false) {
        if (!includeInactive && !activeInHierarchy_) return nullptr;
        if (T* t = get<T>()) return t;
        for (SceneObject* c : children_)
            if (T* t = c->getInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

private:
    friend class Scene;

    void attach(std::unique_ptr<Component> component);
    static bool isComponentDead(const Component& c);
    void markTransformDirty();
    void refreshActiveInHierarchy();

    Scene* scene_;
    uint64_t id_;
    std::string name_;
    std::string tag_ = "Untagged";
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyed_ = false;
    bool destroyQueued_ = false;

    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;

    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_ = Vector3::one();
    mutable Matrix4 world_;
    mutable bool worldDirty_ = true;
};

}  // namespace twotaps
