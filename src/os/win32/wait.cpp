// Waits are WaitForMultipleObjects; its codes become a WaitResult here.
#include "os/wait.h"

#include "os/last_error.h"
#include "os/win32/windows_headers.h"

namespace os {

WaitResult WaitForAnyHandle(const NativeHandle* handles, uint32_t count, uint32_t timeoutMs) {
    if (handles == nullptr || count == 0 || count > kMaxWaitHandles) return WaitResult::Failed();
    for (uint32_t i = 0; i < count; ++i) {
        if (handles[i] == nullptr) return WaitResult::Failed();
    }
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
    if (result < WAIT_OBJECT_0 + count) return WaitResult::Signalled(result - WAIT_OBJECT_0);
    if (result == WAIT_TIMEOUT) return WaitResult::TimedOut();
    if (result == WAIT_FAILED) SetLastPlatformError("WaitForMultipleObjects", static_cast<long>(GetLastError()));
    // WAIT_ABANDONED_0 + i comes only from mutexes, which this wait is not
    // given; it counts as a failed wait, as any other code would.
    return WaitResult::Failed();
}

}  // namespace os
