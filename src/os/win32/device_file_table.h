// The Windows backend's record of handles that stand for virtual device
// files. Such a handle is an unnamed event: a real kernel handle that
// CloseNativeHandle can close and that no other open can be given while it
// lives. CloseNativeHandle drops the record first, so a later handle with the
// same value is never taken for the virtual file.
#pragma once

#include "os/handle.h"

namespace os::win32 {

void ForgetVirtualDeviceFile(NativeHandle handle);

}  // namespace os::win32
