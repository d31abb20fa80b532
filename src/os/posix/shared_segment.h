// A named POSIX shared-memory segment that lives, like a Windows named
// object, while some process has it open. Every opener holds an OFD read lock
// on the segment's first byte (the liveness byte) for as long as it keeps it
// open; the kernel drops the lock when the process ends, however it ends. An
// opener that can take the write lock on that byte is alone with the
// segment, so it (re)creates it: zero-filled, then initialised, then the lock
// is turned into a read lock (atomically, so no second opener can slip in and
// create it again). Openers that find it held wait on the read lock until
// the creator has finished, for at most two seconds: a process that keeps
// the write lock longer is not creating it, and the open fails. The last holder to close removes the name, so no
// segment outlives its users; an opener that raced with that removal finds
// its segment nameless and starts again. The other bytes are free for locks
// of the objects that live in the segment (the named mutex takes one).
//
// An OFD lock belongs to the open file description, which a child made by
// fork shares with its parent: the child's locks would be the parent's. So a
// segment is the opening process's own; in a child it is only unmapped and
// its descriptor closed, never locked, and its name never removed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace os::posix {

// The byte whose read lock every holder of a segment keeps.
constexpr off_t kLivenessByte = 0;

// Takes (F_RDLCK, F_WRLCK) or drops (F_UNLCK) this open file description's
// lock on the one byte at `offset`, waiting for a conflicting lock to go when
// `wait` is set. Returns false with errno set when the lock is held by
// another description (EAGAIN or EACCES, without `wait`) or the call fails.
bool LockByte(int descriptor, off_t offset, short type, bool wait);

// The POSIX name for a Windows object name: a "Global\" or "Local\" prefix
// is dropped and a "/" put in front. Empty when the name is empty, too long,
// or holds a '/' or '\' after the prefix.
std::string PosixObjectName(std::string_view windowsName);

class SharedSegment {
public:
    SharedSegment() = default;
    ~SharedSegment();
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    // Opens or creates the segment `posixName` of at least `size` bytes and
    // maps all of it. `initialise` runs on the fresh zero-filled bytes only
    // when this call created the segment. Fails when the segment cannot be
    // opened, locked or mapped, or when an existing one is smaller than
    // `size`. The failed call is recorded as the platform error.
    bool Open(const std::string& posixName, size_t size, const std::function<void(void*)>& initialise);

    // Opens the segment `posixName` only when another opener holds it;
    // never creates one. Fails with `missing` true when nobody holds it: no
    // name, or a name left behind by openers that all ended without closing
    // (that name is removed). Fails with `missing` false when the segment
    // cannot be opened, locked or mapped, or is smaller than `size`.
    bool OpenExisting(const std::string& posixName, size_t size, bool& missing);

    int Descriptor() const { return descriptor_; }
    void* Base() const { return base_; }
    size_t Size() const { return size_; }
    bool CreatedNew() const { return createdNew_; }
    // False in a child made by fork, which must open the name itself.
    bool OpenedByThisProcess() const;

private:
    bool OpenOnce(size_t size, const std::function<void(void*)>& initialise, bool& retry);
    bool OpenExistingOnce(size_t size, bool& missing, bool& retry);
    bool StillNamed(bool& same);
    bool MapAll(size_t size);
    void CloseWithoutRemoving();
    void Close();

    std::string name_;
    int descriptor_ = -1;
    void* base_ = nullptr;
    size_t size_ = 0;
    bool createdNew_ = false;
    pid_t process_ = 0;  // the process that opened it
};

}  // namespace os::posix
