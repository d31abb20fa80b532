// Finding sysfs folders, naming USB ports and reading uevent values for the
// Linux HID backend.
#include "os/posix/sysfs.h"

#include "os/whole_file.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace os::posix {

// Turns an open descriptor into sysfs folders by following the kernel's links, and parses the
// names and small attribute files found there. The lookups by descriptor form a chain:
// UsbDeviceFolder calls HidDeviceFolder, which calls CharDeviceFolder, and UsbDeviceOfHidDevice
// then shortens the resolved path. Port naming and uevent parsing work on text alone. Results go
// to an output string, which counts only when the function returned true.
ScopedFd::~ScopedFd() {
    if (fd >= 0) close(fd);
}

bool UeventValue(const std::string& uevent, const char* key, std::string& value) {
    const size_t keyLength = std::strlen(key);
    size_t lineStart = 0;
    while (lineStart < uevent.size()) {
        size_t lineEnd = uevent.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = uevent.size();
        // The length test keeps the look at '=' inside the line, and asking for '=' right after
        // the key stops a match on a longer key: "HID_ID" passes over the line "HID_IDX=1".
        if (lineEnd - lineStart > keyLength && uevent.compare(lineStart, keyLength, key) == 0 &&
            uevent[lineStart + keyLength] == '=') {
            value.assign(uevent, lineStart + keyLength + 1, lineEnd - lineStart - keyLength - 1);
            return true;
        }
        lineStart = lineEnd + 1;
    }
    return false;
}

bool CharDeviceFolder(int fd, std::string& folder) {
    struct stat status;
    // st_rdev names a device only for device nodes, so other files are turned away before its
    // numbers are used.
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const std::string link =
        "/sys/dev/char/" + std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
    char resolved[PATH_MAX];
    if (realpath(link.c_str(), resolved) == nullptr) return false;
    folder = resolved;
    return true;
}

bool UsbDeviceOfHidDevice(const std::string& hidDeviceFolder, std::string& folder) {
    folder = hidDeviceFolder;
    // Cuts two names off the text: ".../1-2/1-2:1.0/X" loses "X", then "1-2:1.0", and leaves
    // ".../1-2".
    for (int up = 0; up < 2; ++up) {
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        folder.resize(slash);
    }
    return true;
}

namespace {

// Reads a decimal number of at most three digits at `at`, moving past it.
bool TakeNumber(std::string_view text, size_t& at) {
    // The scan may take a fourth digit just so that the length test can refuse it: "1234" fails
    // instead of passing as 123 with a 4 left over.
    const size_t start = at;
    while (at < text.size() && at - start < 4 && text[at] >= '0' && text[at] <= '9') ++at;
    return at > start && at - start <= 3;
}

}  // namespace

bool UsbPortPath(const std::string& usbDeviceFolder, std::string& location) {
    const size_t slash = usbDeviceFolder.rfind('/');
    const std::string_view name =
        std::string_view(usbDeviceFolder).substr(slash == std::string::npos ? 0 : slash + 1);
    size_t at = 0;
    if (!TakeNumber(name, at) || at == name.size() || name[at] != '-') return false;
    // A USB chain is at most 7 tiers deep: the root hub's port and 5 hubs.
    for (int tier = 0; tier < 7; ++tier) {
        // Steps over the '-' on the first pass and over a '.' on later ones: "1-2.3" takes 2, then
        // 3, and is accepted at its end.
        ++at;
        if (!TakeNumber(name, at)) return false;
        if (at == name.size()) {
            location.assign(name);
            return true;
        }
        if (name[at] != '.') return false;
    }
    return false;
}

bool ReadUsbSerialNumber(const std::string& usbDeviceFolder, size_t maxBytes, std::string& serial) {
    std::string text;
    // The extra byte leaves room for the line end, so a serial number of exactly maxBytes still
    // fits; without a line end, the size test below refuses that byte.
    if (os::ReadWholeFile(usbDeviceFolder + "/serial", maxBytes + 1, text) != os::FileRead::Done) return false;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.size() > maxBytes || text.find('\n') != std::string::npos) return false;
    serial = std::move(text);
    return true;
}

bool HidDeviceFolder(int fd, std::string& folder) {
    std::string node;
    char resolved[PATH_MAX];
    if (!CharDeviceFolder(fd, node) || realpath((node + "/device").c_str(), resolved) == nullptr) return false;
    folder = resolved;
    return true;
}

bool UsbDeviceFolder(int fd, std::string& folder) {
    std::string hidDevice;
    return HidDeviceFolder(fd, hidDevice) && UsbDeviceOfHidDevice(hidDevice, folder);
}

}  // namespace os::posix
