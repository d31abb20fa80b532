// Reading a device's place from Windows' location paths (SPDRP_LOCATION_PATHS,
// a REG_MULTI_SZ of texts such as
// "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)" and
// "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS02)"), without any call
// of the system, so that it can be checked on its own.
//
// A USB device that has several interfaces is a composite device: each of
// its interfaces is a device of its own whose location paths are those of
// the USB device followed by "#USBMI(n)". A controller in normal mode may be
// composite while its bootloader is not, so the location of an interface is
// cut back to its USB device: the same port gives the same text in both
// modes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os::win32 {

// Longest location text taken; a USB chain is at most 7 tiers deep, far
// shorter than this.
constexpr size_t kMaxLocationBytes = 512;

// The USB device's part of one location path: up to and including its last
// "USB(n)" element, so that anything after it ("#USBMI(1)") is dropped. A
// path without such an element is given whole.
std::string_view UsbDevicePart(std::string_view path);

// The location of a device whose location paths value is the `size` bytes
// at `bytes`: the USB device's part of the first path. False, leaving
// `location` empty, when the value holds no path, its first path does not
// end inside the value or is longer than kMaxLocationBytes, or a character
// is not printable ASCII.
bool LocationFromPaths(const char* bytes, size_t size, std::string& location);

}  // namespace os::win32
