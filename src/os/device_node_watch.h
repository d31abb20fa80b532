// Device nodes changed: a notice that device interfaces may have come or
// gone, so that a scanner looks at once rather than at its next pass.
//
// A watch owns an auto-reset event that is set whenever the system tells of
// a device node arriving or leaving (Linux: a hidraw node created, removed
// or given its permissions in /dev, through inotify; Windows: an HID
// interface arriving or leaving, through the device-interface notifications
// of a message-only window on a thread of the watch's own), and whenever
// anyone calls NotifyDeviceNodesChanged: the simulated bus as its
// controllers come and go, the dialog's window on its WM_DEVICECHANGE. A notice
// says only "look again"; a watcher still finds out what changed by
// scanning, and one notice may stand for several changes.
#pragma once

#include <cstdint>
#include <memory>

#include "os/handle.h"

namespace os {

class DeviceNodeWatch {
public:
    // Starts watching. When no event can be made, Event() is null and the
    // watch tells nothing; when the system cannot be watched, only the
    // notices of NotifyDeviceNodesChanged set it.
    DeviceNodeWatch();
    ~DeviceNodeWatch();
    DeviceNodeWatch(const DeviceNodeWatch&) = delete;
    DeviceNodeWatch& operator=(const DeviceNodeWatch&) = delete;

    // The auto-reset event set on every notice; null when there is none.
    NativeHandle Event() const;

    // How long a watcher that wants to look again within `timeoutMs` should
    // wait for the event: `timeoutMs`, or less when the installed virtual
    // bus (os/virtual_bus.h) expects one of its devices back on the bus
    // sooner, since nothing announces that moment as it passes.
    uint32_t WaitMs(uint32_t timeoutMs) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Sets the event of every watch of this process. Safe from any thread, also
// from a window procedure; cheap when nobody watches.
void NotifyDeviceNodesChanged();

}  // namespace os
