// Small helpers of the Linux HID backend: finding sysfs folders, naming a
// USB device's port, reading uevent values and owning a file descriptor. Attribute files are read with
// os/whole_file.h.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace os::posix {

// The value of the line "KEY=value" in a uevent file's text; false when the
// key is missing.
bool UeventValue(const std::string& uevent, const char* key, std::string& value);

// The sysfs folder of the character device open as `fd` (where
// /sys/dev/char/MAJOR:MINOR leads); false for any other file.
bool CharDeviceFolder(int fd, std::string& folder);

// The sysfs folder of the USB device that holds the HID device in
// `hidDeviceFolder` (a resolved path): the HID device's parent is the USB
// interface, whose parent is the USB device. False when the path is too
// short for that.
bool UsbDeviceOfHidDevice(const std::string& hidDeviceFolder, std::string& folder);

// The bus and port path that names the USB device in the sysfs folder
// `usbDeviceFolder`: the folder's own name when it is one, "B-P" or
// "B-P.P...": bus B, port P of its root hub, then a port of each hub on the
// way ("1-2.3"). False for any other name (a root hub "usb1", a USB
// interface "1-2:1.0", a folder that is no USB device at all).
bool UsbPortPath(const std::string& usbDeviceFolder, std::string& location);

// The serial number of the USB device in `usbDeviceFolder` (its "serial"
// file without the line end). False when the device has none (no file) or
// the file holds more than one line or more than `maxBytes` bytes.
bool ReadUsbSerialNumber(const std::string& usbDeviceFolder, size_t maxBytes, std::string& serial);

// The sysfs folder of the HID device of the hidraw node open as `fd` (where
// the node's "device" link leads). False when any step is missing.
bool HidDeviceFolder(int fd, std::string& folder);

// The sysfs folder of the USB device above the hidraw node open as `fd`:
// the USB device of its HID device (see UsbDeviceOfHidDevice). False when
// any step is missing.
bool UsbDeviceFolder(int fd, std::string& folder);

// Closes the descriptor at the end of the scope.
class ScopedFd {
public:
    explicit ScopedFd(int descriptor) : fd(descriptor) {}
    ~ScopedFd();
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int get() const { return fd; }
    // Hands the descriptor to a new owner.
    int release() { return std::exchange(fd, -1); }
    // Closes the descriptor held and holds `descriptor` instead.
    void reset(int descriptor) {
        ScopedFd old(std::exchange(fd, descriptor));
    }

private:
    int fd;
};

}  // namespace os::posix
