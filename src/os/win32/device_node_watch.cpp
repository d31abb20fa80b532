// Device node watches on Windows: a message-only window of the watch's own
// receives the HID class's device-interface notifications and sets the
// watch's event (os/win32/device_change_window.h). The dialog's window also
// passes its WM_DEVICECHANGE on with NotifyDeviceNodesChanged.
#include "os/device_node_watch.h"

#include <memory>

#include "os/device_node_watch_native.h"
#include "os/win32/device_change_window.h"

namespace os {

std::unique_ptr<SystemNodeWatch> WatchSystemNodes(NativeHandle event) {
    auto window = std::make_unique<win32::DeviceChangeWindow>(event);
    if (!window->Started()) return nullptr;
    return window;
}

}  // namespace os
