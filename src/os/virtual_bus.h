// The hook through which simulated devices appear beside the real ones. A
// simulator (src/sim) implements VirtualBus and installs it; from then on
// every DeviceInterfaceList lists its interfaces first (os/
// device_interface_list.h), and HidDevice::Open answers its paths from it
// (os/hid_bus.h). Nothing here knows what a simulated device does. Opening a
// simulated path as a device file for reports is the separate hook of
// os/virtual_device_file.h.
//
// Install the bus before any thread enumerates and uninstall it only after
// those threads are done: the hook holds no reference count. The bus itself
// must be safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/device_interface_list.h"
#include "os/hid_bus.h"

namespace os {

// Every simulated path starts with this text, which no system path does.
constexpr std::string_view kVirtualPathPrefix = "\\\\?\\brimlo-sim#";

bool IsVirtualPath(std::string_view path);

// One simulated device interface as a list shows it.
struct VirtualInterface {
    std::string path;         // starts with kVirtualPathPrefix
    std::string description;  // the device description the system would give
    uint32_t devInst = 0;     // stands for the device instance
    std::string location;     // the port the device is plugged into; empty: unknown
};

class VirtualBus {
public:
    // Appends the interfaces on `bus` that are present now, in a stable order.
    virtual void ListInterfaces(InterfaceBus bus, std::vector<VirtualInterface>& interfaces) = 0;

    // What a query open of the HID interface at `path` gives. Returns false
    // when no such interface is present now.
    virtual bool QueryHid(std::string_view path, HidQuery& query) = 0;

    // Milliseconds until the next device that is off the bus for a while
    // (re-enumerating) is back on it, 0 when one is due now; kWaitInfinite
    // when none is expected. Its leaving and other changes are told as they
    // happen (os/device_node_watch.h), its return only as this time.
    virtual uint32_t MsUntilReturn() { return 0xFFFFFFFFu; }

protected:
    ~VirtualBus() = default;
};

// Installs `bus`, replacing any earlier one; nullptr uninstalls.
void InstallVirtualBus(VirtualBus* bus);

// The installed bus, or nullptr.
VirtualBus* InstalledVirtualBus();

}  // namespace os
