// Recursive, robust mutexes on pthreads; a named one lives in a segment so
// that every process using the name shares it. Robustness turns an owner
// that died into an abandoned mutex for the next taker, as on Windows.
#include "os/named_mutex.h"

#include <pthread.h>

#include <cerrno>
#include <memory>

#include "os/last_error.h"
#include "os/posix/futex.h"
#include "os/posix/object.h"
#include "os/posix/shared_segment.h"
#include "os/wait.h"

namespace os::posix {
namespace {

struct MutexBlock {
    uint32_t magic;
    uint32_t reserved;
    pthread_mutex_t mutex;
};
constexpr uint32_t kMutexMagic = 0x58544D42;  // "BMTX"

bool InitialiseMutex(pthread_mutex_t& mutex, bool shared) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (shared) pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    const int error = pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (error != 0) SetLastPlatformError("pthread_mutex_init", error);
    return error == 0;
}

class MutexObject final : public Object {
public:
    MutexObject() : Object(ObjectKind::Mutex), mutex_(&localMutex_) {}
    explicit MutexObject(std::unique_ptr<SharedSegment> segment)
        : Object(ObjectKind::Mutex), segment_(std::move(segment)) {
        mutex_ = &static_cast<MutexBlock*>(segment_->Base())->mutex;
    }
    ~MutexObject() override {
        // A named mutex belongs to every process that shares it; only the
        // process's own is destroyed.
        if (segment_ == nullptr && initialised_) pthread_mutex_destroy(&localMutex_);
    }

    bool InitialiseLocal() { return initialised_ = InitialiseMutex(localMutex_, false); }

    LockResult Lock(uint32_t timeoutMs) {
        int error;
        if (timeoutMs == kWaitInfinite) {
            error = pthread_mutex_lock(mutex_);
        } else {
            const timespec deadline = MonotonicAfter(timeoutMs);
            error = pthread_mutex_clocklock(mutex_, CLOCK_MONOTONIC, &deadline);
        }
        switch (error) {
            case 0:
                return LockResult::Acquired;
            case EOWNERDEAD:
                pthread_mutex_consistent(mutex_);
                return LockResult::Abandoned;
            case ETIMEDOUT:
                return LockResult::TimedOut;
            default:
                SetLastPlatformError("pthread_mutex_lock", error);
                return LockResult::Failed;
        }
    }

    bool Unlock() { return pthread_mutex_unlock(mutex_) == 0; }

private:
    std::unique_ptr<SharedSegment> segment_;  // null for an unnamed mutex
    pthread_mutex_t localMutex_{};
    pthread_mutex_t* mutex_;
    bool initialised_ = false;
};

}  // namespace
}  // namespace os::posix

namespace os {

NativeHandle CreateNamedMutex(std::string_view name, bool* createdNew) {
    if (name.empty()) {
        auto mutex = std::make_unique<posix::MutexObject>();
        if (!mutex->InitialiseLocal()) return nullptr;
        if (createdNew != nullptr) *createdNew = true;
        return posix::Register(mutex.release());
    }

    const std::string posixName = posix::PosixObjectName(name);
    if (posixName.empty()) {
        SetLastPlatformError("CreateNamedMutex", EINVAL);
        return nullptr;
    }
    auto segment = std::make_unique<posix::SharedSegment>();
    bool initialised = true;
    const bool opened = segment->Open(posixName, sizeof(posix::MutexBlock), [&](void* base) {
        auto* block = static_cast<posix::MutexBlock*>(base);
        initialised = posix::InitialiseMutex(block->mutex, true);
        if (initialised) block->magic = posix::kMutexMagic;
    });
    if (!opened || !initialised) return nullptr;
    if (static_cast<posix::MutexBlock*>(segment->Base())->magic != posix::kMutexMagic) {
        SetLastPlatformError("CreateNamedMutex", EEXIST);
        return nullptr;
    }
    if (createdNew != nullptr) *createdNew = segment->CreatedNew();
    return posix::Register(new posix::MutexObject(std::move(segment)));
}

LockResult LockMutex(NativeHandle mutex, uint32_t timeoutMs) {
    auto object = posix::AcquireAs<posix::MutexObject>(mutex, posix::ObjectKind::Mutex);
    if (!object) return LockResult::Failed;
    return object->Lock(timeoutMs);
}

bool UnlockMutex(NativeHandle mutex) {
    auto object = posix::AcquireAs<posix::MutexObject>(mutex, posix::ObjectKind::Mutex);
    if (!object) return false;
    return object->Unlock();
}

}  // namespace os
