// Waiting for any of up to four events or threads.
#include "os/wait.h"

#include <vector>

#include "os/posix/futex.h"
#include "os/posix/object.h"

namespace os {

WaitResult WaitForAnyHandle(const NativeHandle* handles, uint32_t count, uint32_t timeoutMs) {
    if (handles == nullptr || count == 0 || count > kMaxWaitHandles) return WaitResult::Failed();

    // References keep every object alive for the whole wait, even when
    // another thread closes its handle meanwhile.
    std::vector<posix::Reference<posix::Waitable>> objects;
    objects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        objects.emplace_back(posix::AcquireWaitable(handles[i]));
        if (!objects.back()) return WaitResult::Failed();
    }

    const timespec deadline = posix::MonotonicAfter(timeoutMs == kWaitInfinite ? 0 : timeoutMs);
    posix::FutexWaiter waiters[kMaxWaitHandles];
    for (;;) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t seen = objects[i]->Word().load();
            if (objects[i]->TryTake(seen)) return WaitResult::Signalled(i);
            waiters[i] = {&objects[i]->Word(), seen, objects[i]->SharedWord()};
        }
        // A word that changed after it was read (a taken auto-reset signal,
        // a set) makes the futex wait return at once, and the loop reads the
        // words again.
        if (timeoutMs == 0) return WaitResult::TimedOut();
        if (timeoutMs != kWaitInfinite && posix::Reached(deadline)) return WaitResult::TimedOut();
        const auto result = posix::FutexWaitAny(waiters, count,
                                                timeoutMs == kWaitInfinite ? nullptr : &deadline);
        if (result == posix::FutexWaitResult::Failed) return WaitResult::Failed();
    }
}

}  // namespace os
