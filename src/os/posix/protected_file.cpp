// Protected files on Linux: opened without blocking and without following a
// link at the last step, then judged by fstat on the open descriptor, so the
// file that was checked is the file that is read.
#include "os/protected_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/last_error.h"

namespace os {
namespace {

class Descriptor {
public:
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int Get() const { return fd; }

private:
    const int fd;
};

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

ProtectedRead JudgeOwner(const struct stat& status) {
    if (status.st_uid != 0) return ProtectedRead::NotAdministrator;
    if ((status.st_mode & kWritableByOthers) != 0) return ProtectedRead::OthersMayWrite;
    return ProtectedRead::Done;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Reads to the end: a file that grew past its bound since fstat is too large.
ProtectedRead ReadAll(int fd, size_t maxBytes, std::string& bytes) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SetLastPlatformError("read", errno);
            bytes.clear();
            return ProtectedRead::Failed;
        }
        if (got == 0) return ProtectedRead::Done;
        if (bytes.size() + static_cast<size_t>(got) > maxBytes) {
            bytes.clear();
            return ProtectedRead::TooLarge;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace

ProtectedRead ReadProtectedFile(const std::string& path, size_t maxBytes, FileKeeper keeper, std::string& bytes) {
    bytes.clear();
    // O_NONBLOCK: opening a FIFO with no writer must not wait for one; the
    // kind is checked right after and anything but a regular file refused.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0) {
        const int error = errno;
        SetLastPlatformError("open", error);
        return error == ENOENT ? ProtectedRead::Missing : ProtectedRead::Failed;
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        SetLastPlatformError("fstat", errno);
        return ProtectedRead::Failed;
    }
    if (!S_ISREG(status.st_mode)) return ProtectedRead::NotRegular;
    if (keeper == FileKeeper::Administrator) {
        const ProtectedRead owner = JudgeOwner(status);
        if (owner != ProtectedRead::Done) return owner;
        const ProtectedRead folder = CheckProtectedFolder(FolderOf(path));
        if (folder != ProtectedRead::Done) return folder == ProtectedRead::Missing ? ProtectedRead::Failed : folder;
    }
    if (static_cast<uintmax_t>(status.st_size) > maxBytes) return ProtectedRead::TooLarge;
    return ReadAll(file.Get(), maxBytes, bytes);
}

ProtectedRead CheckProtectedFolder(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        SetLastPlatformError("stat", error);
        return error == ENOENT ? ProtectedRead::Missing : ProtectedRead::Failed;
    }
    if (!S_ISDIR(status.st_mode)) return ProtectedRead::NotRegular;
    return JudgeOwner(status);
}

FolderListing ListFolder(const std::string& folder, std::string_view suffix, std::vector<std::string>& names) {
    names.clear();
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        const int error = errno;
        SetLastPlatformError("opendir", error);
        return error == ENOENT ? FolderListing::Missing : FolderListing::Failed;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.empty() || name[0] == '.') continue;
        if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
        names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) {
        SetLastPlatformError("readdir", error);
        names.clear();
        return FolderListing::Failed;
    }
    std::sort(names.begin(), names.end());
    return FolderListing::Done;
}

}  // namespace os
