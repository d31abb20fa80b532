// HID identity on Linux, from the descriptor of an open hidraw node: the
// USB device above the node keeps its manufacturer and product strings in
// sysfs, as the kernel read them from the device (UTF-8); a device on another
// bus, or one without the string, gives none. The attributes are the
// node's entry in the hidraw catalog, which a scan has usually read already.
#include "os/hid_identity.h"

#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>

#include <cstring>
#include <memory>
#include <string>

#include "os/posix/hidraw_catalog.h"
#include "os/posix/sysfs.h"
#include "os/whole_file.h"

namespace os {

bool ReadNativeHidString(const HidLibrary::State*, intptr_t native, HidString which, char* text, size_t size) {
    const int fd = static_cast<int>(native);
    hidraw_devinfo info{};
    std::string folder;
    if (ioctl(fd, HIDIOCGRAWINFO, &info) < 0 || info.bustype != BUS_USB || !posix::UsbDeviceFolder(fd, folder))
        return false;
    std::string value;
    const char* file = which == HidString::Manufacturer ? "/manufacturer" : "/product";
    // The kernel's file holds at most one page; a longer one is no string of a device.
    if (ReadWholeFile(folder + file, 4096, value) != FileRead::Done) return false;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    const size_t end = value.find('\0');
    if (end != std::string::npos) value.resize(end);
    if (value.empty()) return false;
    CopyHidString(value, text, size);
    return true;
}

namespace {

// The N of the hidrawN node open as `fd`; false for any other file.
bool HidrawNumber(int fd, uint32_t& number) {
    std::string folder;
    if (!posix::CharDeviceFolder(fd, folder)) return false;
    const char* name = std::strrchr(folder.c_str(), '/');
    return name != nullptr && posix::HidrawNumber(name + 1, number);
}

}  // namespace

bool ReadNativeFileHidAttributes(const HidLibrary::State*, intptr_t native, HidAttributes& attributes) {
    uint32_t number = 0;
    if (!HidrawNumber(static_cast<int>(native), number)) return false;
    const std::shared_ptr<const posix::HidrawNode> node = posix::SystemHidrawCatalog().Lookup(number);
    if (node == nullptr) return false;
    attributes = node->attributes;
    return true;
}

}  // namespace os
