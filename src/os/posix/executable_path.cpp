// The running executable's path, from /proc/self/exe.
#include "os/executable_path.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "os/last_error.h"

namespace os {

// Reads the link the kernel keeps to the running program and cuts the program's folder from it; a
// failed read gives an empty string from both functions.
std::string ExecutablePath() {
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and truncates silently, so a completely filled buffer counts as
    // a failure.
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) {
        SetLastPlatformError("readlink", errno);
        return {};
    }
    path.resize(static_cast<size_t>(length));
    return path;
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
    const size_t separator = path.rfind('/');
    if (separator == std::string::npos) return {};
    // "/app" gives "/", and "/opt/app" gives "/opt".
    return separator == 0 ? std::string("/") : path.substr(0, separator);
}

char PathSeparator() { return '/'; }

}  // namespace os
