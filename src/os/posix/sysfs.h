// Small helpers of the Linux HID backend: reading sysfs attribute files and
// owning a file descriptor.
#pragma once

#include <cstddef>
#include <string>

namespace os::posix {

// Reads the whole file at `path` into `text` when it holds at most
// `maxBytes` bytes. Returns false when it cannot be read or is longer.
bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string& text);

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

// The sysfs folder of the USB device above the hidraw node open as `fd`:
// the node's device is the HID device (see UsbDeviceOfHidDevice). False
// when any step is missing.
bool UsbDeviceFolder(int fd, std::string& folder);

// Closes the descriptor at the end of the scope.
class ScopedFd {
public:
    explicit ScopedFd(int descriptor) : fd(descriptor) {}
    ~ScopedFd();
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

}  // namespace os::posix
