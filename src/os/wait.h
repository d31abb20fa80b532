// Waiting for events and threads. A thread handle is signalled once the
// thread has ended.
#pragma once

#include <cstdint>

#include "os/handle.h"

namespace os {

constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;  // as a time-out: no limit
constexpr uint32_t kMaxWaitHandles = 4;

// How a wait for any of several handles (or operations) ended: one of them
// was signalled, at its position in the order given to the wait; the time
// ran out with none signalled; or the wait could not be made at all (a bad
// argument or a handle that is not waitable).
class WaitResult {
public:
    // What Index() gives for a result that is not Signalled: no position.
    static constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

    static constexpr WaitResult Signalled(uint32_t index) { return WaitResult(Kind::Signalled, index); }
    static constexpr WaitResult TimedOut() { return WaitResult(Kind::TimedOut, kNoIndex); }
    static constexpr WaitResult Failed() { return WaitResult(Kind::Failed, kNoIndex); }

    constexpr bool IsSignalled() const { return kind_ == Kind::Signalled; }
    // Whether the one at `index` is the one reported signalled.
    constexpr bool IsSignalled(uint32_t index) const { return IsSignalled() && index_ == index; }
    constexpr bool IsTimedOut() const { return kind_ == Kind::TimedOut; }
    constexpr bool IsFailed() const { return kind_ == Kind::Failed; }

    // The signalled one's position; kNoIndex unless IsSignalled().
    constexpr uint32_t Index() const { return index_; }

    friend constexpr bool operator==(WaitResult, WaitResult) = default;

private:
    enum class Kind : uint32_t { Signalled, TimedOut, Failed };
    constexpr WaitResult(Kind kind, uint32_t index) : kind_(kind), index_(index) {}

    Kind kind_;
    uint32_t index_;
};

// Waits until one of `count` handles (1 to kMaxWaitHandles, none null) is
// signalled and returns Signalled with the index of the first signalled one
// in the given order. Returns TimedOut once `timeoutMs` has passed (0 = just
// test; kWaitInfinite = no limit; the wait never returns early) and Failed
// for a bad argument or handle. An auto-reset event that is reported is
// reset by the wait.
WaitResult WaitForAnyHandle(const NativeHandle* handles, uint32_t count, uint32_t timeoutMs);

}  // namespace os
