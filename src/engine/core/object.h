#pragma once
// Base of every engine object (scene objects, components, assets) and the weak handle that other
// objects hold. A destroyed object stays in memory until its last owner lets go, but every handle
// to it reads as none from the moment it is destroyed.
#include <atomic>
#include <memory>
#include <string>

namespace engine {

class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    explicit Object(std::string name);
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    int GetInstanceID() const { return instanceId_; }
    bool isDestroyed() const { return destroyed_; }

    // Internal: called by the scene and the asset owners when the object goes away.
    void MarkDestroyed() { destroyed_ = true; }

private:
    std::string name_;
    int instanceId_;
    bool destroyed_ = false;
};

// Weak handle: compares equal to none once the object is destroyed or freed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const std::shared_ptr<T>& p) : ptr_(p) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : ptr_(other.weak()) {}
    // From a raw pointer to an object owned by a shared_ptr somewhere (every engine object is).
    static Ref FromRaw(T* raw) {
        Ref r;
        if (raw) {
            auto self = std::const_pointer_cast<Object>(static_cast<const Object*>(raw)->weak_from_this().lock());
            if (self) r.ptr_ = std::static_pointer_cast<T>(self);
        }
        return r;
    }

    T* get() const {
        auto p = ptr_.lock();
        if (!p || p->isDestroyed()) return nullptr;
        return p.get();
    }
    std::shared_ptr<T> lock() const {
        auto p = ptr_.lock();
        if (!p || p->isDestroyed()) return nullptr;
        return p;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* raw) const { return get() == raw; }
    const std::weak_ptr<T>& weak() const { return ptr_; }
    void reset() { ptr_.reset(); }

private:
    std::weak_ptr<T> ptr_;
};

// True when the object is present and not destroyed (the engine's implicit bool of an object).
inline bool IsAlive(const Object* o) { return o && !o->isDestroyed(); }

}  // namespace engine
