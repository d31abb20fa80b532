// Events are kernel events.
#include "os/event.h"

#include <string>

#include "os/last_error.h"
#include "os/object_name.h"
#include "os/win32/object_security.h"
#include "os/win32/windows_headers.h"

namespace os {

// Creates kernel events, private ones without a name and shared ones under a checked name, and
// sets or resets them by handle. Creation failures are recorded with SetLastPlatformError and give
// null, which SetEventObject and ResetEventObject answer with false, so a failed creation can be
// passed on to them.
NativeHandle CreateEventObject(bool manualReset, bool initiallySignalled) {
    HANDLE event = CreateEventA(nullptr, manualReset, initiallySignalled, nullptr);
    if (event == nullptr) SetLastPlatformError("CreateEventA", static_cast<long>(GetLastError()));
    return event;
}

NativeHandle CreateNamedEvent(std::string_view name, bool manualReset, bool initiallySignalled,
                              bool* createdNew) {
    if (!IsValidObjectName(name)) {
        SetLastPlatformError("CreateEventA", ERROR_INVALID_NAME);
        return nullptr;
    }
    SECURITY_ATTRIBUTES* attributes = win32::NamedObjectAttributes();
    if (attributes == nullptr) return nullptr;
    const std::string text(name);
    HANDLE event = CreateEventA(attributes, manualReset, initiallySignalled, text.c_str());
    // Read at once, because later calls may overwrite it. An existing name still yields a valid
    // handle, with ERROR_ALREADY_EXISTS as the only sign; the two state arguments are then
    // ignored.
    const DWORD error = GetLastError();
    if (event == nullptr) {
        SetLastPlatformError("CreateEventA", static_cast<long>(error));
        return nullptr;
    }
    if (createdNew != nullptr) *createdNew = error != ERROR_ALREADY_EXISTS;
    return event;
}

bool SetEventObject(NativeHandle event) { return event != nullptr && SetEvent(event); }

bool ResetEventObject(NativeHandle event) { return event != nullptr && ResetEvent(event); }

}  // namespace os
