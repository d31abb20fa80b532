// Waiting for events and threads. A thread handle is signalled once the
// thread has ended.
#pragma once

#include <cstdint>

#include "os/handle.h"

namespace os {

constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitTimeout = 258;            // nothing was signalled in time
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;     // a handle was not waitable
constexpr uint32_t kMaxWaitHandles = 4;

// Waits until one of `count` handles (1 to kMaxWaitHandles, none null) is
// signalled and returns the index of the first signalled one in the given
// order. Returns kWaitTimeout once `timeoutMs` has passed (0 = just test;
// the wait never returns early) and kWaitFailed for a bad argument or handle.
// An auto-reset event that is reported is reset by the wait.
uint32_t WaitForAnyHandle(const NativeHandle* handles, uint32_t count, uint32_t timeoutMs);

}  // namespace os
