// Named shared-memory segments with Windows-like lifetime.
#include "os/posix/shared_segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "os/last_error.h"
#include "os/object_name.h"

namespace os::posix {
namespace {

bool LockLiveness(int descriptor, short type, bool wait) {
    return LockByte(descriptor, kLivenessByte, type, wait);
}

// A creator holds the write lock only while it fills a fresh segment in,
// which takes microseconds. Whoever keeps it far longer is not creating
// anything, and an opener that waited for it would never return: the wait
// for the read lock ends after this long with ETIMEDOUT.
constexpr auto kCreatorWait = std::chrono::seconds(2);

bool AwaitSharedLiveness(int descriptor) {
    const auto deadline = std::chrono::steady_clock::now() + kCreatorWait;
    auto pause = std::chrono::milliseconds(1);
    while (!LockLiveness(descriptor, F_RDLCK, false)) {
        if (errno != EAGAIN && errno != EACCES) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}

bool Fail(const char* call) {
    SetLastPlatformError(call, errno);
    return false;
}

}  // namespace

bool LockByte(int descriptor, off_t offset, short type, bool wait) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    while (fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

std::string PosixObjectName(std::string_view windowsName) {
    if (!IsValidObjectName(windowsName)) return {};
    return "/" + std::string(ObjectNameWithoutPrefix(windowsName));
}

SharedSegment::~SharedSegment() { Close(); }

bool SharedSegment::OpenedByThisProcess() const { return process_ == getpid(); }

void SharedSegment::Close() {
    if (base_ != nullptr) munmap(base_, size_);
    if (descriptor_ >= 0) {
        // Alone with the segment: nobody else holds it, so its name goes. A
        // child's write lock would be taken for the parent's description,
        // which the parent's own read lock does not stop.
        if (OpenedByThisProcess() && LockLiveness(descriptor_, F_WRLCK, false)) shm_unlink(name_.c_str());
        close(descriptor_);  // drops this opener's locks, unless a child shares them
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
    process_ = getpid();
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

    const bool alone = LockLiveness(descriptor_, F_WRLCK, false);
    if (!alone) {
        if (errno != EAGAIN && errno != EACCES) return Fail("fcntl");
        if (!AwaitSharedLiveness(descriptor_)) return Fail("fcntl");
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
        if (!LockLiveness(descriptor_, F_RDLCK, false)) return Fail("fcntl");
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
    process_ = getpid();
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
    const bool alone = LockLiveness(descriptor_, F_WRLCK, false);
    // A read lock waits while a creator still fills the segment in.
    if (!alone && ((errno != EAGAIN && errno != EACCES) || !AwaitSharedLiveness(descriptor_))) {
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
