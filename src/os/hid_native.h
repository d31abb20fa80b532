// What each backend does for HidDevice (os/hid_bus.h) on a real HID
// interface: open it, close it, read its attributes, capabilities and
// serial number. The
// portable HidDevice answers simulated paths itself and comes here only for
// the others. A native device is the intptr_t HidDevice keeps: the HANDLE on
// Windows; on Linux one collection of a node as the hidraw catalog read it;
// -1 for none.
#pragma once

#include <cstdint>
#include <string>

#include "os/hid_bus.h"

namespace os {

// Opens top-level collection `collection` of the interface at `path` for
// queries, shared for reading and writing (Windows: no access rights, and
// only collection 0, since each collection has its own path; Linux: the
// node, for reading, the first time the catalog sees it, and nothing
// later). Returns -1 when it cannot be opened; on Windows
// LastPlatformError() then names CreateFileA.
intptr_t OpenNativeHid(const char* path, uint32_t collection);

// Closes a device that OpenNativeHid opened.
void CloseNativeHid(intptr_t native);

// Reads vendor id, product id and version number through `library`, the
// loaded library the device was opened with (Linux needs nothing of it).
// Returns false when the device does not tell them.
bool ReadNativeHidAttributes(const HidLibrary::State* library, intptr_t native, HidAttributes& attributes);

// Reads the capabilities and whether the input reports carry a Digitizers
// Width value, as HidDevice::Capabilities promises. Returns false when they
// cannot be had.
bool ReadNativeHidCapabilities(const HidLibrary::State* library, intptr_t native, HidCaps& caps,
                               bool& hasContactWidth);

// Reads the serial number of the device's USB device as the system gives
// it, unchecked (HidDevice::SerialNumber checks it). Returns false when the
// device gives none.
bool ReadNativeHidSerialNumber(const HidLibrary::State* library, intptr_t native, std::string& serial);

}  // namespace os
