#pragma once

#include <memory>

namespace twotaps {

/// Base of everything a weak reference can point at (scene objects, components). The token dies
/// with the object, so a Ref can tell that its target is gone.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    virtual ~Lifetime() = default;

    std::weak_ptr<char> lifetimeToken() const { return token_; }

protected:
    /// Every Ref to this object reads empty from now on, though the memory lives on a little.
    void expireLifetime() { token_.reset(); }

private:
    std::shared_ptr<char> token_ = std::make_shared<char>(0);
};

/// A weak reference to a scene object or component: empty once its target has been freed.
/// Game code that keeps objects across frames (rubble lists, panels) holds these.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* target) : target_(target), token_(target ? target->lifetimeToken() : std::weak_ptr<char>{}) {}  // NOLINT
    Ref(T& target) : Ref(&target) {}                                                                       // NOLINT

    template <class U>
    Ref(const Ref<U>& other)
        : target_(other.get()), token_(other.get() ? other.get()->lifetimeToken() : std::weak_ptr<char>{}) {}  // NOLINT

    /// The target, or null once it has been freed.
    T* get() const { return token_.expired() ? nullptr : target_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* o) const { return get() == o; }
    void reset() { *this = Ref(); }

private:
    T* target_ = nullptr;
    std::weak_ptr<char> token_;
};

}  // namespace twotaps
