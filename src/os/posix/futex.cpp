// Futex system calls, made directly since the C library wraps neither. A
// kernel without futex_waitv (before Linux 5.16) answers it with ENOSYS; from
// then on every wait of the process runs on single-word futex waits instead.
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

// How long a single-word wait on one of several words lasts before the next
// word gets its turn: the delay with which a change of a later word is seen.
constexpr uint32_t kSliceMs = 1;

std::atomic<bool> singleWordWaits{false};

FutexWaitResult Classify(long result, int error, const char* call) {
    if (result >= 0) return FutexWaitResult::Woken;
    switch (error) {
        case ETIMEDOUT:
            return FutexWaitResult::TimedOut;
        case EAGAIN:
        case EINTR:
            return FutexWaitResult::Woken;
        default:
            SetLastPlatformError(call, error);
            return FutexWaitResult::Failed;
    }
}

// FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, as futex_waitv does.
FutexWaitResult WaitOneWord(const FutexWaiter& waiter, const timespec* deadline) {
    const int operation = FUTEX_WAIT_BITSET | (waiter.shared ? 0 : FUTEX_PRIVATE_FLAG);
    const long result = syscall(SYS_futex, reinterpret_cast<uint32_t*>(waiter.word), operation,
                                waiter.expected, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    return Classify(result, errno, "futex");
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Several words: each in turn for a short slice. A word that already differs
// from its expected value ends its slice at once, so no change is missed; it
// is only seen up to a few slices late.
FutexWaitResult WaitEachWord(const FutexWaiter* waiters, uint32_t count, const timespec* deadline) {
    if (count == 1) return WaitOneWord(waiters[0], deadline);
    for (uint32_t i = 0; i < count; ++i) {
        timespec sliceEnd = MonotonicAfter(kSliceMs);
        if (deadline != nullptr && Before(*deadline, sliceEnd)) sliceEnd = *deadline;
        const FutexWaitResult result = WaitOneWord(waiters[i], &sliceEnd);
        if (result != FutexWaitResult::TimedOut) return result;
        if (deadline != nullptr && Reached(*deadline)) return FutexWaitResult::TimedOut;
    }
    return FutexWaitResult::Woken;
}

}  // namespace

void SetSingleWordWaits(bool on) { singleWordWaits.store(on); }

FutexWaitResult FutexWaitAny(const FutexWaiter* waiters, uint32_t count, const timespec* deadline) {
    futex_waitv vector[4] = {};
    if (count == 0 || count > 4) return FutexWaitResult::Failed;
    if (!singleWordWaits.load()) {
        for (uint32_t i = 0; i < count; ++i) {
            vector[i].val = waiters[i].expected;
            vector[i].uaddr = reinterpret_cast<uintptr_t>(waiters[i].word);
            vector[i].flags = kFutexSizeU32 | (waiters[i].shared ? 0 : kFutexPrivate);
        }
        const long result = syscall(SYS_futex_waitv, vector, count, 0, deadline, CLOCK_MONOTONIC);
        if (result >= 0 || errno != ENOSYS) return Classify(result, errno, "futex_waitv");
        singleWordWaits.store(true);
    }
    return WaitEachWord(waiters, count, deadline);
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
