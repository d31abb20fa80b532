// The identity of an HID interface read through a device file that is open
// on it (os/device_file.h): its manufacturer and product strings and its
// attributes (vendor id, product id, version number). A device file opened
// with any access serves.
//
// Windows: HidD_GetManufacturerString and HidD_GetProductString into a
// 512-byte wide-character buffer, converted to the ANSI code page with
// WideCharToMultiByte; HidD_GetAttributes. Linux: the strings of the USB
// device above the hidraw node (sysfs manufacturer and product, as the
// device gave them, normally UTF-8), HIDIOCGRAWINFO and the USB device's
// bcdDevice. A file of the simulated bus answers with what its device file
// tells (os/virtual_device_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/handle.h"
#include "os/hid_bus.h"

namespace os {

enum class HidString { Manufacturer, Product };

// Longest string text a device gives, terminating zero included.
constexpr size_t kHidStringBytes = 512;

// Reads string `which` of the device behind `file` into `text`: at most
// `size` - 1 bytes (and at most kHidStringBytes - 1), always
// zero-terminated; a longer string is cut at that byte, which may split a
// multi-byte character. Returns false with `text` empty (when `size` is
// nonzero) when the library is not loaded, the handle is not an open device
// file or the device gives no such string.
bool ReadHidString(const HidLibrary& library, NativeHandle file, HidString which, char* text, size_t size);

// Reads the attributes of the device behind `file`. Returns false, leaving
// `attributes` as they were, when they cannot be had.
bool ReadHidAttributes(const HidLibrary& library, NativeHandle file, HidAttributes& attributes);

// What a simulated device file tells of its identity.
struct VirtualHidIdentity {
    std::string manufacturer;  // empty: the device gives no such string
    std::string product;
    HidAttributes attributes;
};

// For the backends. The native device behind a device file that is not a
// virtual one (Windows: the HANDLE; Linux: the descriptor); -1 for a
// virtual file, for no handle and, on Linux, for a handle that is no open
// device file. The file keeps owning it. Implemented beside
// each backend's device files.
intptr_t NativeDeviceOfFile(NativeHandle file);

// For the backends: ReadHidString and ReadHidAttributes on such a native
// device, with the state of the loaded library (HidLibrary::Loaded()).
bool ReadNativeHidString(const HidLibrary::State* library, intptr_t native, HidString which, char* text,
                         size_t size);
bool ReadNativeFileHidAttributes(const HidLibrary::State* library, intptr_t native, HidAttributes& attributes);

// For the backends: stores `value` in `text` as ReadHidString promises, cut
// to at most `size` - 1 and kHidStringBytes - 1 bytes and zero-terminated.
// `size` must be nonzero.
void CopyHidString(std::string_view value, char* text, size_t size);

}  // namespace os
