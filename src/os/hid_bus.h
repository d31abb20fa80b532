// The HID bus: the system's HID support and the query open of one HID
// interface. Enumerating the interfaces is os/device_interface_list.h; this
// header covers what is asked of one interface once its path is known, in the
// order a scan asks it: open it without access rights, read its attributes,
// then its capabilities.
//
// Windows: hid.dll, loaded at run time by name, with its eight entry points;
// the interface is opened with CreateFileA and access 0; every top-level
// collection is an interface of its own. Linux: hidraw, one node for all
// top-level collections of a USB interface; the attributes come from
// HIDIOCGRAWINFO and the USB device's bcdDevice, the capabilities of each
// collection from the report descriptor (os/hid_report_descriptor.h), all
// read once per node (os/posix/hidraw_catalog.h).
// Paths of the simulated bus (os/virtual_bus.h) are answered by that bus on
// both systems.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "os/guid.h"

namespace os {

struct HidAttributes {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;  // the device's release number (bcdDevice)
};

// How many button and value capabilities and data indices the reports of
// one kind hold, as Windows' HID parser counts them.
struct HidItemCounts {
    uint16_t buttonCaps = 0;
    uint16_t valueCaps = 0;
    uint16_t dataIndices = 0;
};

// The capabilities of one HID interface: the usage of its top-level
// collection and its report lengths. Report lengths count the report id
// byte, which is there even when the device uses no report ids; a length of
// 0 means no report of that kind.
struct HidCaps {
    uint16_t usage = 0;
    uint16_t usagePage = 0;
    uint16_t inputReportByteLength = 0;
    uint16_t outputReportByteLength = 0;
    uint16_t featureReportByteLength = 0;
    // Windows' own counts (HidP_GetCaps), which the device record keeps;
    // 0 on Linux and on the simulated bus.
    uint16_t linkCollectionNodes = 0;
    HidItemCounts input;
    HidItemCounts output;
    HidItemCounts feature;
};

// What a query open tells about one interface.
struct HidQuery {
    HidAttributes attributes;
    HidCaps caps{};
    // The input reports carry a Digitizers Width value (usage page 0x0D,
    // usage 0x48) in link collection 1, the first collection inside the
    // top-level one.
    bool hasContactWidth = false;
    // The serial number of the USB device the interface belongs to; empty
    // when it has none.
    std::string serialNumber;
};

// Longest serial number kept: a USB string descriptor holds at most 126
// UTF-16 code units, up to 3 bytes each in UTF-8.
constexpr size_t kMaxSerialNumberBytes = 378;

// Whether `serial` is one that HidDevice::SerialNumber gives: not empty, not
// longer than kMaxSerialNumberBytes and without control characters.
bool IsUsableSerialNumber(std::string_view serial);

// The system's HID support. Nothing works through it before Load succeeds.
class HidLibrary {
public:
    HidLibrary();
    ~HidLibrary();
    HidLibrary(const HidLibrary&) = delete;
    HidLibrary& operator=(const HidLibrary&) = delete;

    // Windows: loads hid.dll by name and looks up HidD_GetHidGuid,
    // HidD_GetAttributes, HidD_GetPreparsedData, HidD_FreePreparsedData,
    // HidP_GetCaps, HidD_GetManufacturerString, HidD_GetProductString and
    // HidP_GetSpecificValueCaps; a library that lacks any of them is unloaded
    // again and counts as missing. HidD_GetSerialNumberString is looked up
    // too, but a library without it still loads: its devices then tell no
    // serial number. Linux: hidraw needs no library, so this always
    // succeeds. Returns IsLoaded().
    bool Load();

    // Releases the library; does nothing when none is loaded.
    void Unload();

    bool IsLoaded() const { return state != nullptr; }

    // The HID device interface class (HidD_GetHidGuid on Windows; the same
    // value on Linux). All zero when nothing is loaded.
    Guid InterfaceClass() const;

    struct State;  // the backend's loaded library

    // The loaded library, for the backends' own use; null when nothing is
    // loaded.
    const State* Loaded() const { return state.get(); }

private:
    friend class HidDevice;
    std::unique_ptr<State> state;
};

// One HID interface opened for queries only: no read or write access,
// shared for reading and writing, closed again by Close or destruction.
class HidDevice {
public:
    HidDevice() = default;
    ~HidDevice() { Close(); }
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // Closes what was open, then opens top-level collection `collection` of
    // the interface at `path`, the number that the interface list gives
    // (DeviceInterfaceList::InterfaceCollection); only Linux has others than
    // 0; and on Linux only the /dev/hidrawN paths that the list gives open.
    // Returns false when the library is not loaded, the path cannot be
    // opened or has no such collection; the device is then closed.
    bool Open(const HidLibrary& library, const char* path, uint32_t collection = 0);

    void Close();

    // Vendor id, product id and version number. Returns false when the
    // device does not tell them.
    bool Attributes(HidAttributes& attributes);

    // The capabilities and the Digitizers Width check of HidQuery. Returns
    // false when they cannot be had, among them a report descriptor that is
    // truncated, nested too deep or claims absurd sizes.
    bool Capabilities(HidCaps& caps, bool& hasContactWidth);

    // The serial number of the USB device the interface belongs to, at most
    // kMaxSerialNumberBytes bytes. Windows: HidD_GetSerialNumberString,
    // converted to the ANSI code page as the other HID strings are; Linux:
    // the USB device's sysfs "serial" file, as the kernel gives it (UTF-8);
    // the simulated bus: the controller's own. Returns false, leaving
    // `serial` empty, when the device gives none, an empty one, one with
    // control characters or one that is too long.
    bool SerialNumber(std::string& serial);

private:
    const HidLibrary* library = nullptr;
    intptr_t native = -1;      // the backend's (os/hid_native.h); -1 = closed
    bool isVirtual = false;    // answered from `virtualQuery`
    HidQuery virtualQuery;
};

}  // namespace os
