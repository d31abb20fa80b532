// Device node watches on Windows: the system is not watched here. A window
// receives the device-interface notifications (WM_DEVICECHANGE) and passes
// them on with NotifyDeviceNodesChanged; a program without a window scans
// at its own pace.
#include "os/device_node_watch.h"

#include "os/device_node_watch_native.h"

namespace os {

std::unique_ptr<SystemNodeWatch> WatchSystemNodes(NativeHandle event) {
    (void)event;
    return nullptr;
}

}  // namespace os
