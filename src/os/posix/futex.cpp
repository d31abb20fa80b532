// Futex system calls, made directly since the C library wraps neither.
#include "os/posix/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "os/last_error.h"

namespace os::posix {
namespace {

constexpr uint32_t kFutexSizeU32 = 0x02;   // FUTEX2_SIZE_U32
constexpr uint32_t kFutexPrivate = 128;    // FUTEX2_PRIVATE

}  // namespace

FutexWaitResult FutexWaitAny(const FutexWaiter* waiters, uint32_t count, const timespec* deadline) {
    futex_waitv vector[4] = {};
    if (count == 0 || count > 4) return FutexWaitResult::Failed;
    for (uint32_t i = 0; i < count; ++i) {
        vector[i].val = waiters[i].expected;
        vector[i].uaddr = reinterpret_cast<uintptr_t>(waiters[i].word);
        vector[i].flags = kFutexSizeU32 | (waiters[i].shared ? 0 : kFutexPrivate);
    }
    const long result = syscall(SYS_futex_waitv, vector, count, 0, deadline, CLOCK_MONOTONIC);
    if (result >= 0) return FutexWaitResult::Woken;
    switch (errno) {
        case ETIMEDOUT:
            return FutexWaitResult::TimedOut;
        case EAGAIN:
        case EINTR:
            return FutexWaitResult::Woken;
        default:
            SetLastPlatformError("futex_waitv", errno);
            return FutexWaitResult::Failed;
    }
}

void FutexWakeAll(std::atomic<uint32_t>& word, bool shared) {
    const int operation = FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), operation, INT_MAX, nullptr, nullptr, 0);
}

timespec MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec MonotonicAfter(uint32_t milliseconds) {
    timespec when = MonotonicNow();
    when.tv_sec += milliseconds / 1000;
    when.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (when.tv_nsec >= 1000000000L) {
        when.tv_sec += 1;
        when.tv_nsec -= 1000000000L;
    }
    return when;
}

bool Reached(const timespec& deadline) {
    const timespec now = MonotonicNow();
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace os::posix
