// Named shared-memory segments with Windows-like lifetime.
#include "os/posix/shared_segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/last_error.h"
#include "os/object_name.h"

namespace os::posix {
namespace {

bool LockWhole(int descriptor, short type, bool wait) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however large it grows
    while (fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool Fail(const char* call) {
    SetLastPlatformError(call, errno);
    return false;
}

}  // namespace

std::string PosixObjectName(std::string_view windowsName) {
    if (!IsValidObjectName(windowsName)) return {};
    return "/" + std::string(ObjectNameWithoutPrefix(windowsName));
}

SharedSegment::~SharedSegment() { Close(); }

void SharedSegment::Close() {
    if (base_ != nullptr) munmap(base_, size_);
    if (descriptor_ >= 0) {
        // Alone with the segment: nobody else holds it, so its name goes.
        if (LockWhole(descriptor_, F_WRLCK, false)) shm_unlink(name_.c_str());
        close(descriptor_);  // drops this opener's lock
    }
    base_ = nullptr;
    descriptor_ = -1;
    size_ = 0;
    createdNew_ = false;
}

bool SharedSegment::Open(const std::string& posixName, size_t size,
                         const std::function<void(void*)>& initialise) {
    if (posixName.empty() || size == 0) {
        SetLastPlatformError("shm_open", EINVAL);
        return false;
    }
    name_ = posixName;
    // A retry is needed only when the last holder removed the name between our
    // open and our lock; that cannot go on for long.
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool retry = false;
        if (OpenOnce(size, initialise, retry)) return true;
        Close();
        if (!retry) return false;
    }
    SetLastPlatformError("shm_open", EAGAIN);
    return false;
}

bool SharedSegment::OpenOnce(size_t size, const std::function<void(void*)>& initialise, bool& retry) {
    descriptor_ = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor_ < 0) return Fail("shm_open");
    // The umask may have taken bits away; every user must be able to open it.
    // Only the owner may change the mode, and a segment of another user keeps
    // the mode its creator gave it.
    fchmod(descriptor_, 0666);

    const bool alone = LockWhole(descriptor_, F_WRLCK, false);
    if (!alone) {
        if (errno != EAGAIN && errno != EACCES) return Fail("fcntl");
        if (!LockWhole(descriptor_, F_RDLCK, true)) return Fail("fcntl");
    }

    bool same = false;
    if (!StillNamed(same)) return false;
    if (!same) {
        // The name now belongs to another segment, or to none: leave it be.
        CloseWithoutRemoving();
        retry = true;
        return false;
    }

    if (alone) {
        createdNew_ = true;
        if (ftruncate(descriptor_, 0) != 0 || ftruncate(descriptor_, static_cast<off_t>(size)) != 0) {
            return Fail("ftruncate");
        }
    }
    if (!MapAll(size)) return false;

    if (createdNew_) {
        if (initialise) initialise(base_);
        if (!LockWhole(descriptor_, F_RDLCK, false)) return Fail("fcntl");
    }
    return true;
}

bool SharedSegment::OpenExisting(const std::string& posixName, size_t size, bool& missing) {
    missing = false;
    if (posixName.empty() || size == 0) {
        SetLastPlatformError("shm_open", EINVAL);
        return false;
    }
    name_ = posixName;
    // As in Open: a retry only follows a name that changed hands meanwhile.
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool retry = false;
        if (OpenExistingOnce(size, missing, retry)) return true;
        if (!retry) return false;
    }
    SetLastPlatformError("shm_open", EAGAIN);
    return false;
}

bool SharedSegment::OpenExistingOnce(size_t size, bool& missing, bool& retry) {
    descriptor_ = shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (descriptor_ < 0) {
        missing = errno == ENOENT;
        return Fail("shm_open");
    }
    const bool alone = LockWhole(descriptor_, F_WRLCK, false);
    // A read lock waits while a creator still fills the segment in.
    if (!alone && ((errno != EAGAIN && errno != EACCES) || !LockWhole(descriptor_, F_RDLCK, true))) {
        Fail("fcntl");
        CloseWithoutRemoving();
        return false;
    }
    bool same = false;
    if (!StillNamed(same)) {
        CloseWithoutRemoving();
        return false;
    }
    if (!same) {
        // The name was removed, or now belongs to a new segment: look again.
        CloseWithoutRemoving();
        retry = true;
        return false;
    }
    if (alone) {
        // Nobody holds it: openers that ended without closing left the name
        // behind. The segment is gone for every purpose, and so goes its name.
        Close();
        missing = true;
        SetLastPlatformError("shm_open", ENOENT);
        return false;
    }
    if (!MapAll(size)) {
        Close();
        return false;
    }
    return true;
}

void SharedSegment::CloseWithoutRemoving() {
    close(descriptor_);
    descriptor_ = -1;
}

// Whether the name still refers to the segment we opened: a last holder may
// have removed it, and another opener may have made a new one, before we
// locked ours.
bool SharedSegment::StillNamed(bool& same) {
    struct stat status = {};
    if (fstat(descriptor_, &status) != 0) return Fail("fstat");
    const int current = shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0);
    struct stat currentStatus = {};
    same = current >= 0 && fstat(current, &currentStatus) == 0 && currentStatus.st_ino == status.st_ino &&
           currentStatus.st_dev == status.st_dev;
    if (current >= 0) close(current);
    return true;
}

// Maps the first `size` bytes, refusing a segment smaller than that.
bool SharedSegment::MapAll(size_t size) {
    struct stat status = {};
    if (fstat(descriptor_, &status) != 0) return Fail("fstat");
    if (static_cast<size_t>(status.st_size) < size) {
        SetLastPlatformError("shm_open", EINVAL);
        return false;
    }
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0);
    if (base == MAP_FAILED) return Fail("mmap");
    base_ = base;
    size_ = size;
    return true;
}

}  // namespace os::posix
