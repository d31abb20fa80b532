// Waits are WaitForMultipleObjects.
#include "os/wait.h"

#include "os/last_error.h"
#include "os/win32/windows_headers.h"

namespace os {

uint32_t WaitForAnyHandle(const NativeHandle* handles, uint32_t count, uint32_t timeoutMs) {
    if (handles == nullptr || count == 0 || count > kMaxWaitHandles) return kWaitFailed;
    for (uint32_t i = 0; i < count; ++i) {
        if (handles[i] == nullptr) return kWaitFailed;
    }
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
    if (result == WAIT_FAILED) {
        SetLastPlatformError("WaitForMultipleObjects", static_cast<long>(GetLastError()));
        return kWaitFailed;
    }
    return result;
}

}  // namespace os
