// Lists of present device interfaces of one class: the HID interfaces, or
// the interfaces of the vendor pipe driver. A list is a snapshot taken by
// Open and walked by index; each step is asked for only when the walk needs
// it, so an interface that is already known costs no description work.
//
// Windows: a SetupAPI device information set (SetupDiGetClassDevsA with
// present devices and device interfaces), walked with
// SetupDiEnumDeviceInterfaces and SetupDiEnumDeviceInfo; every top-level
// collection of a HID device is an interface of its own. Linux: the HID list
// holds /dev/hidrawN for each entry of /sys/class/hidraw, once for each
// top-level collection of the node, with the same path; Linux has no vendor
// pipe driver, so that list holds only simulated interfaces. When a simulated
// bus is installed (os/virtual_bus.h), its interfaces of the class come
// first, at indexes 0, 1, ..., and the system's follow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/guid.h"

namespace os {

enum class InterfaceBus { Hid, VendorPipe };

class DeviceInterfaceList {
public:
    DeviceInterfaceList();
    ~DeviceInterfaceList();
    DeviceInterfaceList(const DeviceInterfaceList&) = delete;
    DeviceInterfaceList& operator=(const DeviceInterfaceList&) = delete;

    // Takes the snapshot of the present interfaces of `interfaceClass` on
    // `bus`, dropping any earlier one. Returns false when the system gives no
    // list; the list is then empty, simulated interfaces included.
    bool Open(InterfaceBus bus, const Guid& interfaceClass);

    // Drops the snapshot.
    void Close();

    // Selects the interface at `index`. Returns false when there is none: the
    // walk has reached the end.
    bool SelectInterface(uint32_t index);

    // The top-level collection of its path that the selected interface stands
    // for, to be passed to HidDevice::Open: 0 on Windows, in the simulation
    // and for the vendor pipes; 0, 1, ... for the collections of one hidraw
    // node. 0 when none is selected.
    uint32_t InterfaceCollection() const;

    // Bytes that FetchDetail needs for the selected interface; 0 on failure.
    uint32_t DetailSize();

    // Fetches the selected interface's detail into `buffer` (`size` bytes,
    // at least DetailSize(), aligned for a 32-bit value) and returns its
    // zero-terminated device path, which lies inside `buffer`; nullptr on
    // failure. With `selectDevice` it also selects the device element the
    // interface belongs to.
    const char* FetchDetail(unsigned char* buffer, uint32_t size, bool selectDevice);

    // Selects the device element at `index`. Returns false when there is
    // none: the walk has reached the end.
    bool SelectDevice(uint32_t index);

    // The selected device element's instance number (Windows' DEVINST; on
    // Linux the N of hidrawN); 0 when none is selected.
    uint32_t DeviceInstance() const;

    // Copies the selected device element's description, zero-terminated,
    // into `buffer`. Returns false, leaving an empty text, when there is none
    // or it does not fit `size` bytes.
    bool DeviceDescription(char* buffer, uint32_t size);

    // Where the selected device element's USB device is plugged in: a text
    // that stays the same while it stays in that port, across
    // re-enumeration and in normal and download mode alike, and that two
    // devices plugged in at once never share. Windows: the first location
    // path (SPDRP_LOCATION_PATHS) of the element itself or else of the
    // nearest device above it that has one, walked up with CM_Get_Parent
    // (os/win32/location_path.h), cut after its USB device element so that
    // the "#USBMI(n)" of a composite device's interface is dropped
    // ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"); Linux: the
    // USB device's sysfs name, its bus and port path ("1-2.3": bus 1, port 2
    // of the root hub, port 3 of the hub there); the simulated bus: the
    // controller's port ("sim-1"). Returns false, leaving `location` empty,
    // when none is selected or it has no location (an interface that is not
    // on USB, on Linux).
    bool DeviceLocation(std::string& location);

    struct State;  // the backend's snapshot

private:
    std::unique_ptr<State> state;
};

}  // namespace os
