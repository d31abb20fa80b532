// Futex waits on up to four words at once (futex_waitv, Linux 5.16 and
// later, or single-word waits taken in turn where the kernel lacks it), and
// waking the waiters of one word.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace os::posix {

struct FutexWaiter {
    std::atomic<uint32_t>* word;
    uint32_t expected;
    bool shared;  // the word lies in memory shared with other processes
};

enum class FutexWaitResult { Woken, TimedOut, Failed };

// Sleeps until one of the words is woken or differs from its expected value,
// or until the CLOCK_MONOTONIC time `deadline` (null = no limit). May return
// Woken spuriously; callers read their words again.
FutexWaitResult FutexWaitAny(const FutexWaiter* waiters, uint32_t count, const timespec* deadline);

// Switches FutexWaitAny to single-word waits (on) or back to futex_waitv
// (off). The first wait that finds futex_waitv missing switches it on for the
// rest of the process; tests switch it themselves to run the waits as such a
// kernel does.
void SetSingleWordWaits(bool on);

void FutexWakeAll(std::atomic<uint32_t>& word, bool shared);

// CLOCK_MONOTONIC now, and `milliseconds` from now.
timespec MonotonicNow();
timespec MonotonicAfter(uint32_t milliseconds);
bool Reached(const timespec& deadline);

}  // namespace os::posix
