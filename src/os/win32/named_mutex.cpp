// Mutexes are kernel mutexes: recursive for their owner, abandoned when the
// owner ends without releasing them.
#include "os/named_mutex.h"

#include <string>

#include "os/last_error.h"
#include "os/object_name.h"
#include "os/win32/object_security.h"
#include "os/win32/windows_headers.h"

namespace os {

NativeHandle CreateNamedMutex(std::string_view name, bool* createdNew) {
    if (!name.empty() && !IsValidObjectName(name)) {
        SetLastPlatformError("CreateMutexA", ERROR_INVALID_NAME);
        return nullptr;
    }
    // Only a named mutex is shared, and only it gets the shared objects'
    // security and an inheritable handle.
    SECURITY_ATTRIBUTES* attributes = nullptr;
    if (!name.empty()) {
        attributes = win32::NamedObjectAttributes();
        if (attributes == nullptr) return nullptr;
    }
    const std::string text(name);
    HANDLE mutex = CreateMutexA(attributes, FALSE, name.empty() ? nullptr : text.c_str());
    const DWORD error = GetLastError();
    if (mutex == nullptr) {
        SetLastPlatformError("CreateMutexA", static_cast<long>(error));
        return nullptr;
    }
    if (createdNew != nullptr) *createdNew = error != ERROR_ALREADY_EXISTS;
    return mutex;
}

LockResult LockMutex(NativeHandle mutex, uint32_t timeoutMs) {
    if (mutex == nullptr) return LockResult::Failed;
    switch (WaitForSingleObject(mutex, timeoutMs)) {
        case WAIT_OBJECT_0: return LockResult::Acquired;
        case WAIT_ABANDONED: return LockResult::Abandoned;
        case WAIT_TIMEOUT: return LockResult::TimedOut;
        default: break;
    }
    SetLastPlatformError("WaitForSingleObject", static_cast<long>(GetLastError()));
    return LockResult::Failed;
}

bool UnlockMutex(NativeHandle mutex) { return mutex != nullptr && ReleaseMutex(mutex); }

}  // namespace os
