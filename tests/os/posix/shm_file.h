// The file in /dev/shm behind a named object, for the Linux-only tests that
// look at it or write its bytes as any local user may.
#pragma once

#include <sys/stat.h>

#include <string>

namespace ostest {

inline std::string ShmPath(const std::string& windowsName) {
    return "/dev/shm/" + windowsName.substr(windowsName.find('\\') + 1);
}

// The file's permission bits, 0 when there is no such file.
inline mode_t ShmMode(const std::string& windowsName) {
    struct stat status = {};
    if (stat(ShmPath(windowsName).c_str(), &status) != 0) return 0;
    return status.st_mode & 0777;
}

}  // namespace ostest
