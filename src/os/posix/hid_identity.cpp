// HID strings on Linux: the USB device above a hidraw node keeps its
// manufacturer and product strings in sysfs, as the kernel read them from
// the device (UTF-8). A device on another bus, or one without the string,
// gives none.
#include "os/hid_identity.h"

#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "os/posix/sysfs.h"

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
    if (!posix::ReadSmallFile(folder + file, 4096, value)) return false;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    const size_t end = value.find('\0');
    if (end != std::string::npos) value.resize(end);
    if (value.empty()) return false;
    const size_t count = std::min({value.size(), size - 1, kHidStringBytes - 1});
    std::memcpy(text, value.data(), count);
    text[count] = '\0';
    return true;
}

}  // namespace os
