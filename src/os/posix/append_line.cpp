// Appending a line on Linux: O_APPEND makes the kernel place each write at
// the end of the file in one step.
#include "os/append_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/last_error.h"
#include "os/posix/sysfs.h"

namespace os {

bool AppendLine(const std::string& path, std::string_view line, uint32_t mode) {
    if (line.find_first_of("\r\n") != std::string_view::npos) {
        SetLastPlatformError("write", EINVAL);
        return false;
    }
    // O_NONBLOCK keeps a FIFO at the name from holding the open up; it does
    // nothing to a plain file.
    const posix::ScopedFd file(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                                               O_NONBLOCK,
                             static_cast<mode_t>(mode)));
    if (file.get() < 0) {
        SetLastPlatformError("open", errno);
        return false;
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) {
        SetLastPlatformError("fstat", errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        SetLastPlatformError("open", EINVAL);
        return false;
    }
    const std::string whole = std::string(line) + "\n";
    ssize_t wrote;
    do {
        wrote = write(file.get(), whole.data(), whole.size());
    } while (wrote < 0 && errno == EINTR);
    if (wrote < 0) {
        SetLastPlatformError("write", errno);
        return false;
    }
    if (static_cast<size_t>(wrote) < whole.size()) {
        // Ends the cut line; a full disk that took part may take one byte.
        const ssize_t ended = write(file.get(), "\n", 1);
        SetLastPlatformError("write", ended < 0 ? errno : EIO);
        return false;
    }
    return true;
}

}  // namespace os
