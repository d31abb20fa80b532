// The file calls of the whole-file writer and reader on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/last_error.h"
#include "os/posix/sysfs.h"
#include "os/whole_file_native.h"

namespace os {
namespace {

// Wraps the system's file calls behind an integer handle, which is the descriptor itself, or -1
// after a failed open. Failures are recorded under the name of the call, and the false that Failed
// returns lets a function record and return in one expression. For a replacement to survive a
// power loss, the new file is synced before the rename and its folder after it.
int Fd(intptr_t file) { return static_cast<int>(file); }

// Records the failed call with errno; false.
bool Failed(const char* call) {
    SetLastPlatformError(call, errno);
    return false;
}

}  // namespace

intptr_t CreateNativeFile(const std::string& path, uint32_t mode, bool& exists) {
    // O_EXCL already refuses a link at the name; O_NOFOLLOW says so once more.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    // errno is read before Failed runs, since later calls may change it.
    exists = fd < 0 && errno == EEXIST;
    if (fd < 0) Failed("open");
    return fd;
}

intptr_t OpenNativeFileForReading(const std::string& path, NativeOpenFailure& failure) {
    // O_NONBLOCK: the open of a FIFO without a writer, or of a device that
    // waits for its line, returns at once instead of blocking the program
    // (a stop request could not end it). A regular file reads the same either
    // way.
    posix::ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        // A socket cannot be opened at all (ENXIO): it is no file either.
        failure = errno == ENOENT   ? NativeOpenFailure::Missing
                  : errno == ENXIO ? NativeOpenFailure::NotRegular
                                   : NativeOpenFailure::Failed;
        Failed("open");
        return -1;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        failure = NativeOpenFailure::Failed;
        Failed("fstat");
        return -1;
    }
    if (S_ISDIR(info.st_mode)) {
        failure = NativeOpenFailure::Failed;
        SetLastPlatformError("open", EISDIR);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = NativeOpenFailure::NotRegular;
        SetLastPlatformError("open", EINVAL);
        return -1;
    }
    failure = NativeOpenFailure::None;
    return fd.release();
}

bool WriteNativeFile(intptr_t file, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t wrote = write(Fd(file), bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return Failed("write");
        // A regular file takes at least one byte unless it reports an error.
        if (wrote == 0) {
            // A write of 0 bytes sets no errno, so an error is supplied here; trying again could
            // loop forever.
            SetLastPlatformError("write", EIO);
            return false;
        }
        // Moves past a short write: when 4 of 10 bytes were taken, the next round writes 6 from
        // offset 4.
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

bool ReadNativeFile(intptr_t file, char* buffer, size_t size, size_t& got) {
    for (;;) {
        const ssize_t count = read(Fd(file), buffer, size);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return Failed("read");
        // May be less than `size`, and 0 means the end of the file, so a caller that wants
        // everything reads again until then.
        got = static_cast<size_t>(count);
        return true;
    }
}

bool SyncNativeFile(intptr_t file) { return fsync(Fd(file)) == 0 || Failed("fsync"); }

// Not repeated on EINTR: Linux has already freed the descriptor, and its number may belong to
// another file by then.
bool CloseNativeFile(intptr_t file) { return close(Fd(file)) == 0 || Failed("close"); }

bool RenameNativeFile(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0 || Failed("rename");
}

bool SyncNativeFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const posix::ScopedFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return Failed("open");
    return fsync(fd.get()) == 0 || Failed("fsync");
}

bool RemoveNativeFile(const std::string& path) { return unlink(path.c_str()) == 0 || Failed("unlink"); }

}  // namespace os
