#pragma once
// Counted, owning references that never dangle.
//
// Every reference to one object shares one SafePointerProxy, which holds the number of
// references and the object. The last reference to go deletes the object. An object that
// is destroyed by other means while references remain clears the proxy, and those
// references then read null. Because the proxy rather than the object is shared, a proxy
// can exist before any object and can be given another object later; the resource
// manager keeps one proxy per id this way.
//
// Counts are plain integers: a proxy, its references and its object are used by one
// thread at a time.
#include <cstdint>
#include <type_traits>

namespace tarn {

class SafePointerInterface;
class SafePointerTargetInterface;

// The record shared by all references to one object.
class SafePointerProxy final {
public:
    SafePointerProxy(const SafePointerProxy&) = delete;
    SafePointerProxy& operator=(const SafePointerProxy&) = delete;

    // References sharing this proxy.
    int32_t GetCount() const { return count_; }
    // The object, or null when there is none or it was deleted.
    SafePointerTargetInterface* GetTarget() const { return target_; }

private:
    friend class SafePointerInterface;
    friend class SafePointerTargetInterface;
    SafePointerProxy() = default;
    ~SafePointerProxy() = default;

    int32_t count_ = 0;
    SafePointerTargetInterface* target_ = nullptr;
};

// The object side: whatever can be referenced derives from this, once.
class SafePointerTargetInterface {
public:
    SafePointerTargetInterface() = default;
    // A copy is a new object: it belongs to no proxy, and assignment keeps each object's
    // own link.
    SafePointerTargetInterface(const SafePointerTargetInterface&) noexcept {}
    SafePointerTargetInterface& operator=(const SafePointerTargetInterface&) noexcept { return *this; }

    // Stores the link to the proxy that references this object (null: detached).
    virtual void SetProxy(SafePointerProxy* proxy) { proxy_ = proxy; }
    // Called by the last reference: the link is cleared first, so that the destructor
    // leaves the proxy alone, then the object is deleted.
    virtual void ReleaseFromProxy()
    {
        proxy_ = nullptr;
        delete this;
    }

    // An object deleted while references remain clears its proxy, so that they read null;
    // the proxy itself belongs to the references.
    virtual ~SafePointerTargetInterface()
    {
        if (proxy_ && proxy_->target_ == this)
            proxy_->target_ = nullptr;
    }

    SafePointerProxy* GetProxy() const { return proxy_; }

private:
    SafePointerProxy* proxy_ = nullptr;
};

// Makes an interface T referenceable.
template <class T>
class SafePointerTarget : public SafePointerTargetInterface {};

// Makes an interface T referenceable where one object may implement it beside other such
// interfaces (a socket is a byte source and a byte sink; a stream is also a listener).
// They share the object's one link, so that the object has one proxy, whichever
// interface a reference was made from; references then find the object by a run-time
// cast.
template <class T>
class SharedSafePointerTarget : public virtual SafePointerTargetInterface {};

// The pointer side, untyped. Never without a proxy: even an empty reference owns one, so
// that copies of an empty reference all see an object attached to any of them.
class SafePointerInterface {
public:
    SafePointerInterface() : proxy_(new SafePointerProxy) { proxy_->count_ = 1; }
    SafePointerInterface(const SafePointerInterface& other) noexcept : proxy_(other.proxy_) { ++proxy_->count_; }
    SafePointerInterface& operator=(const SafePointerInterface& other) noexcept
    {
        Assign(other);
        return *this;
    }
    ~SafePointerInterface() { Release(proxy_); }

    // Shares the other reference's proxy. The reference already points at the new proxy
    // when the old one is released: should that release delete an object that holds this
    // very reference, the reference's destructor then lets go of the right proxy.
    void Assign(const SafePointerInterface& other) noexcept
    {
        SafePointerProxy* shared = other.proxy_;
        if (shared == proxy_)
            return;
        ++shared->count_;
        SafePointerProxy* previous = proxy_;
        proxy_ = shared;
        Release(previous);
    }

    SafePointerProxy* GetProxy() const { return proxy_; }

protected:
    SafePointerTargetInterface* GetTarget() const { return proxy_->target_; }

    // Puts the object behind this proxy, for every reference that shares it. An object
    // already there is detached (not deleted). An object that still belonged to another
    // proxy leaves it: its former references read null rather than deleting it later
    // under this one.
    void AttachTarget(SafePointerTargetInterface* object)
    {
        SafePointerTargetInterface* current = proxy_->target_;
        if (current == object)
            return;
        proxy_->target_ = nullptr;
        if (current)
            current->SetProxy(nullptr);
        if (object) {
            SafePointerProxy* former = object->GetProxy();
            if (former && former->target_ == object)
                former->target_ = nullptr;
            proxy_->target_ = object;
            object->SetProxy(proxy_);
        }
    }

private:
    static void Release(SafePointerProxy* proxy) noexcept
    {
        if (--proxy->count_ > 0)
            return;
        if (SafePointerTargetInterface* target = proxy->target_) {
            proxy->target_ = nullptr;
            target->ReleaseFromProxy();
        }
        delete proxy;
    }

    SafePointerProxy* proxy_;
};

namespace detail {
// True when T derives from SafePointerTargetInterface once and not virtually, so that a
// plain cast reaches it; otherwise the object is found by a run-time cast.
template <class T>
concept PlainSafePointerTarget = requires(SafePointerTargetInterface* p) { static_cast<T*>(p); };
} // namespace detail

// A typed reference. There is no type check: a reference reads its object as T, as the
// registry hands out one proxy per id whatever type the caller asks for. T only has to be
// complete where the object is read or attached.
template <class T>
class SafePointer : public SafePointerInterface {
public:
    SafePointer() = default;
    explicit SafePointer(T* object) { Attach(object); }
    SafePointer(const SafePointer&) = default;
    SafePointer& operator=(const SafePointer&) = default;
    // Shares the proxy of a reference of any type.
    explicit SafePointer(const SafePointerInterface& other) : SafePointerInterface(other) {}

    // Gives the shared proxy this object (or none, for null).
    void Attach(T* object) { AttachTarget(ToTarget(object)); }

    T* Get() const { return FromTarget(GetTarget()); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return GetTarget() != nullptr; }

private:
    static T* FromTarget(SafePointerTargetInterface* target)
    {
        if constexpr (detail::PlainSafePointerTarget<T>)
            return static_cast<T*>(target);
        else
            return dynamic_cast<T*>(target);
    }
    static SafePointerTargetInterface* ToTarget(T* object)
    {
        if constexpr (std::is_convertible_v<T*, SafePointerTargetInterface*>)
            return object;
        else
            return dynamic_cast<SafePointerTargetInterface*>(object);
    }
};

// The type in which the resource manager hands out references; the same as SafePointer.
template <class T>
class ResourcePointer : public SafePointer<T> {
public:
    using SafePointer<T>::SafePointer;
    ResourcePointer() = default;
    ResourcePointer(const ResourcePointer&) = default;
    ResourcePointer& operator=(const ResourcePointer&) = default;
};

} // namespace tarn
