// Closing kernel handles.
#include "os/handle.h"

#include "os/last_error.h"
#include "os/win32/device_file_table.h"
#include "os/win32/windows_headers.h"

namespace os {

// Calls ForgetVirtualDeviceFile before CloseHandle, while the value still denotes this object;
// once closed, Windows may reuse it for another.
bool CloseNativeHandle(NativeHandle handle) {
    if (handle == nullptr) return false;
    win32::ForgetVirtualDeviceFile(handle);
    if (CloseHandle(handle)) return true;
    SetLastPlatformError("CloseHandle", static_cast<long>(GetLastError()));
    return false;
}

}  // namespace os
