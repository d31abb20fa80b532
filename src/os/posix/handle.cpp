// The registry of open handles, and closing them.
#include <mutex>
#include <unordered_set>

#include "os/posix/object.h"

namespace os::posix {
namespace {

// Keeps the set of open objects behind one mutex. A handle is looked up in that set by its pointer
// value before anything is read through it, so one that is not in the set yields null. Acquiring
// adds a reference for the caller; closing first takes the object out of the set and then drops a
// reference.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::unordered_set<Object*>& Registry() {
    static std::unordered_set<Object*> registry;
    return registry;
}

Object* Find(NativeHandle handle) {
    auto found = Registry().find(static_cast<Object*>(handle));
    return found == Registry().end() ? nullptr : *found;
}

bool IsWaitable(ObjectKind kind) {
    return kind == ObjectKind::Event || kind == ObjectKind::Thread;
}

}  // namespace

NativeHandle Register(Object* object) {
    std::lock_guard guard(RegistryLock());
    Registry().insert(object);
    return object;
}

Object* Acquire(NativeHandle handle, ObjectKind kind) {
    std::lock_guard guard(RegistryLock());
    Object* object = Find(handle);
    if (object == nullptr || object->Kind() != kind) return nullptr;
    // Added while the lock is held; otherwise a concurrent close could drop the last reference
    // between the lookup and this line.
    object->AddReference();
    return object;
}

Waitable* AcquireWaitable(NativeHandle handle) {
    std::lock_guard guard(RegistryLock());
    Object* object = Find(handle);
    if (object == nullptr || !IsWaitable(object->Kind())) return nullptr;
    object->AddReference();
    // The kind check above is what makes this downcast valid.
    return static_cast<Waitable*>(object);
}

Object* Unregister(NativeHandle handle) {
    std::lock_guard guard(RegistryLock());
    Object* object = Find(handle);
    if (object != nullptr) Registry().erase(object);
    return object;
}

}  // namespace os::posix

namespace os {

bool CloseNativeHandle(NativeHandle handle) {
    posix::Object* object = posix::Unregister(handle);
    if (object == nullptr) return false;
    // Of two closes racing on one handle, only the one that erased it gets here.
    object->DropReference();
    return true;
}

}  // namespace os
