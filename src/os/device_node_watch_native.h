// What each backend does for device node watches (os/device_node_watch.h):
// watching the system's own device nodes.
#pragma once

#include <memory>

#include "os/handle.h"

namespace os {

// A running watch of the system's device nodes; it stops when destroyed.
class SystemNodeWatch {
public:
    virtual ~SystemNodeWatch() = default;
};

// Starts setting `event` whenever a device node the scans list arrives or
// leaves. Returns nullptr when the system cannot be watched.
std::unique_ptr<SystemNodeWatch> WatchSystemNodes(NativeHandle event);

}  // namespace os
