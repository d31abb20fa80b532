// The HID bus on Linux: hidraw. A query open is an open of /dev/hidrawN for
// reading (Linux has no open without access rights that still allows the
// ioctls); attributes come from HIDIOCGRAWINFO and the USB device's
// bcdDevice, capabilities from the report descriptor. Simulated paths never
// reach this file (os/hid_bus.cpp answers them).
#include "os/hid_bus.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "os/hid_native.h"
#include "os/hid_report_descriptor.h"
#include "os/posix/sysfs.h"

namespace os {

// hidraw needs nothing loaded; the state only marks the library as usable.
struct HidLibrary::State {};

HidLibrary::HidLibrary() = default;
HidLibrary::~HidLibrary() = default;

bool HidLibrary::Load() {
    if (state == nullptr) state = std::make_unique<State>();
    return true;
}

void HidLibrary::Unload() { state.reset(); }

Guid HidLibrary::InterfaceClass() const {
    if (state == nullptr) return Guid{};
    // The class Windows gives HID interfaces, so that records look alike on both systems.
    return Guid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

namespace {

// The release number of the USB device above the hidraw node; 0 when it
// cannot be had.
uint16_t UsbReleaseNumber(int fd) {
    std::string folder;
    if (!posix::UsbDeviceFolder(fd, folder)) return 0;
    std::string text;
    if (!posix::ReadSmallFile(folder + "/bcdDevice", 16, text)) return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (end == text.c_str() || value > 0xFFFF) return 0;
    return static_cast<uint16_t>(value);
}

}  // namespace

intptr_t OpenNativeHid(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? -1 : fd;
}

void CloseNativeHid(intptr_t native) { close(static_cast<int>(native)); }

bool ReadNativeHidAttributes(const HidLibrary::State*, intptr_t native, HidAttributes& attributes) {
    const int fd = static_cast<int>(native);
    hidraw_devinfo info{};
    if (ioctl(fd, HIDIOCGRAWINFO, &info) < 0) return false;
    attributes.vendorId = static_cast<uint16_t>(info.vendor);
    attributes.productId = static_cast<uint16_t>(info.product);
    attributes.versionNumber = info.bustype == BUS_USB ? UsbReleaseNumber(fd) : 0;
    return true;
}

bool ReadNativeHidCapabilities(const HidLibrary::State*, intptr_t native, HidCaps& caps, bool& hasContactWidth) {
    const int fd = static_cast<int>(native);
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) return false;
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<uint32_t>(size);
    if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) return false;

    ReportDescriptorSummary summary;
    if (ParseReportDescriptor(descriptor.value, descriptor.size, summary) != DescriptorFault::None) return false;
    static_assert(kMaxReportBytes + 1 <= 0xFFFF, "report lengths fit the 16 bits of HidCaps");
    caps = HidCaps{};
    caps.usage = summary.usage;
    caps.usagePage = summary.usagePage;
    caps.inputReportByteLength = static_cast<uint16_t>(summary.inputReportLength);
    caps.outputReportByteLength = static_cast<uint16_t>(summary.outputReportLength);
    caps.featureReportByteLength = static_cast<uint16_t>(summary.featureReportLength);
    hasContactWidth = summary.hasContactWidth;
    return true;
}

}  // namespace os
