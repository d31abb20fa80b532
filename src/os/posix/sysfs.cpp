// Reading sysfs files for the Linux HID backend.
#include "os/posix/sysfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace os::posix {

ScopedFd::~ScopedFd() {
    if (fd >= 0) close(fd);
}

bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string& text) {
    text.clear();
    ScopedFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return false;
    char chunk[512];
    for (;;) {
        const ssize_t got = read(file.get(), chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) return true;
        if (text.size() + static_cast<size_t>(got) > maxBytes) return false;
        text.append(chunk, static_cast<size_t>(got));
    }
}

bool UeventValue(const std::string& uevent, const char* key, std::string& value) {
    const size_t keyLength = std::strlen(key);
    size_t lineStart = 0;
    while (lineStart < uevent.size()) {
        size_t lineEnd = uevent.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = uevent.size();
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
    for (int up = 0; up < 2; ++up) {
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        folder.resize(slash);
    }
    return true;
}

bool UsbDeviceFolder(int fd, std::string& folder) {
    std::string node;
    char resolved[PATH_MAX];
    if (!CharDeviceFolder(fd, node) || realpath((node + "/device").c_str(), resolved) == nullptr) return false;
    return UsbDeviceOfHidDevice(resolved, folder);
}

}  // namespace os::posix
