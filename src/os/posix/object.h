// The objects behind NativeHandle on Linux. Every handle points to an Object
// that is registered while its handle is open, so a closed or foreign handle
// is refused instead of followed. Objects are reference counted: a wait or a
// running thread keeps its object alive after the handle has been closed.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/handle.h"

namespace os::posix {

enum class ObjectKind : uint32_t { Event, Thread, Mutex, Mapping, Process, DeviceFile };

class Object {
public:
    explicit Object(ObjectKind kind) : kind_(kind) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectKind Kind() const { return kind_; }

    void AddReference() { references_.fetch_add(1, std::memory_order_relaxed); }
    void DropReference() {
        if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    const ObjectKind kind_;
    std::atomic<int> references_{1};
};

// A waitable object signals through a 32-bit futex word.
class Waitable : public Object {
public:
    using Object::Object;

    virtual std::atomic<uint32_t>& Word() = 0;
    // True when the word lies in memory shared with other processes.
    virtual bool SharedWord() const = 0;
    // True when the object counts as signalled for a word read as `seen`.
    // May consume the signal (auto-reset); returns false when it lost a race
    // to another waiter, and the wait then reads the word again.
    virtual bool TryTake(uint32_t seen) = 0;
};

// Registers a new object and returns its handle (the object's reference is
// then the handle's).
NativeHandle Register(Object* object);

// The object behind an open handle of that kind, with a reference added that
// the caller drops; nullptr for anything else.
Object* Acquire(NativeHandle handle, ObjectKind kind);

// The same for any waitable kind.
Waitable* AcquireWaitable(NativeHandle handle);

// Like Acquire, but the caller gets the handle's own reference: the handle is
// closed.
Object* Unregister(NativeHandle handle);

// Holds a reference for the scope.
template <typename T>
class Reference {
public:
    explicit Reference(T* object) : object_(object) {}
    ~Reference() {
        if (object_ != nullptr) object_->DropReference();
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
    Reference(Reference&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }

    T* operator->() const { return object_; }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_;
};

template <typename T>
Reference<T> AcquireAs(NativeHandle handle, ObjectKind kind) {
    return Reference<T>(static_cast<T*>(Acquire(handle, kind)));
}

}  // namespace os::posix
