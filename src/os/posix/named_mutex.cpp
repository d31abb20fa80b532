// Recursive mutexes owned by a thread. Each mutex has one record in the
// process (one per name, shared by every handle of that name): it lets the
// process's threads take turns and counts the owner's takes. A named mutex
// also excludes other processes through an OFD write lock on one byte of its
// segment, which the process takes at its first take and drops at its last
// release, and which the kernel drops when the process ends, however it
// ends. The segment's bytes are only compared, never followed: a marker byte
// is set while an owner holds the mutex, so a taker that finds it set knows
// that the last owner ended without releasing it. Anyone who may write the
// segment can set the marker too, which only makes the next taker report
// Abandoned.
//
// An owner thread that ends while it holds the mutex gives it up as
// abandoned; so does a process that ends. A handle is its process's own: in
// a child made by fork it fails, and the child opens the name again.
#include "os/named_mutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/last_error.h"
#include "os/posix/object.h"
#include "os/posix/shared_segment.h"
#include "os/wait.h"

namespace os::posix {
namespace {

// The layout of a named mutex's segment, the same in every process.
struct MutexBlock {
    uint32_t magic;   // offset 0; its first byte carries every segment's liveness lock
    uint8_t lock;     // offset 4: the owning process holds a write lock on this byte
    uint8_t held;     // offset 5: nonzero while an owner holds the mutex
    uint8_t reserved[2];
};
static_assert(offsetof(MutexBlock, lock) == 4);
static_assert(offsetof(MutexBlock, held) == 5);
static_assert(sizeof(MutexBlock) == 8);
static_assert(offsetof(MutexBlock, lock) != kLivenessByte);
constexpr uint32_t kMutexMagic = 0x4B4C4D42;  // "BMLK"
constexpr off_t kLockByte = offsetof(MutexBlock, lock);

using Clock = std::chrono::steady_clock;

// The process's record of one mutex.
class MutexState {
public:
    // `segment` is null for an unnamed mutex.
    explicit MutexState(std::unique_ptr<SharedSegment> segment)
        : segment_(std::move(segment)), process_(getpid()) {}

    bool OfThisProcess() const { return process_ == getpid(); }

    LockResult Lock(uint32_t timeoutMs, const std::shared_ptr<MutexState>& self);
    bool Unlock();
    // The owner thread ends: the mutex is given up as abandoned.
    void OwnerEnded();

private:
    enum class Taken { Yes, Busy, Failed };
    Taken TakeProcessLock(bool infinite, Clock::time_point deadline, const std::shared_ptr<MutexState>& self);
    // With guard_ held: one more take by the owning thread, and the first
    // take of a thread that has just got both locks.
    LockResult TakeAgain();
    LockResult TakeFirst(const std::shared_ptr<MutexState>& self);
    // The helper's blocking take, on a thread of its own.
    static void HelpTake(std::shared_ptr<MutexState> state);
    bool DropProcessLock();
    std::atomic_ref<uint8_t> Held() const {
        return std::atomic_ref<uint8_t>(static_cast<MutexBlock*>(segment_->Base())->held);
    }

    std::mutex guard_;
    std::condition_variable released_;
    std::thread::id owner_;  // none while free
    uint32_t takes_ = 0;     // 0 while the owner still waits for the process lock
    bool abandoned_ = false; // an unnamed mutex's owner thread ended holding it
    // The blocking take of a helper thread while another process holds the
    // lock (TakeProcessLock), and its hand-over to the thread that waits.
    std::mutex handoff_;
    std::condition_variable handedOver_;
    bool helperRunning_ = false;  // the helper waits in the kernel for the lock
    bool helperHolds_ = false;    // it has the lock for the process, not yet taken over
    bool wanted_ = false;         // a thread waits for the helper's lock
    int helperError_ = 0;         // why the helper's take failed
    const std::unique_ptr<SharedSegment> segment_;
    const pid_t process_;
};

// The mutexes the calling thread owns, given up when it ends. Once its
// list is gone (a take in a later destructor of the ending thread), a take is
// no longer listed; the process's end then gives it up.
class OwnedByThread {
public:
    ~OwnedByThread() {
        ended = true;
        for (const auto& state : owned_) state->OwnerEnded();
    }
    static void Add(std::shared_ptr<MutexState> state) {
        if (!ended) list.owned_.push_back(std::move(state));
    }
    static void Remove(const MutexState* state) {
        if (ended) return;
        auto& owned = list.owned_;
        const auto found =
            std::find_if(owned.begin(), owned.end(), [&](const auto& entry) { return entry.get() == state; });
        if (found != owned.end()) owned.erase(found);
    }

private:
    static thread_local OwnedByThread list;
    static thread_local bool ended;
    std::vector<std::shared_ptr<MutexState>> owned_;
};

thread_local OwnedByThread OwnedByThread::list;
thread_local bool OwnedByThread::ended = false;

LockResult MutexState::Lock(uint32_t timeoutMs, const std::shared_ptr<MutexState>& self) {
    if (!OfThisProcess()) {
        SetLastPlatformError("LockMutex", EBADF);
        return LockResult::Failed;
    }
    const bool infinite = timeoutMs == kWaitInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    const std::thread::id me = std::this_thread::get_id();

    std::unique_lock lock(guard_);
    if (owner_ == me) return TakeAgain();
    const auto free = [&] { return owner_ == std::thread::id(); };
    if (infinite) {
        released_.wait(lock, free);
    } else if (!released_.wait_until(lock, deadline, free)) {
        return LockResult::TimedOut;
    }
    // The process's turn is this thread's now; other threads wait for it
    // here while it waits for other processes.
    owner_ = me;
    lock.unlock();
    const Taken taken = segment_ == nullptr ? Taken::Yes : TakeProcessLock(infinite, deadline, self);
    lock.lock();
    if (taken != Taken::Yes) {
        owner_ = std::thread::id();
        released_.notify_one();
        return taken == Taken::Busy ? LockResult::TimedOut : LockResult::Failed;
    }
    return TakeFirst(self);
}

LockResult MutexState::TakeAgain() {
    if (takes_ == UINT32_MAX) {
        SetLastPlatformError("LockMutex", EAGAIN);
        return LockResult::Failed;
    }
    ++takes_;
    return LockResult::Acquired;
}

LockResult MutexState::TakeFirst(const std::shared_ptr<MutexState>& self) {
    takes_ = 1;
    bool abandoned = abandoned_;
    abandoned_ = false;
    if (segment_ != nullptr) {
        abandoned = Held().exchange(1) != 0;
    }
    OwnedByThread::Add(self);
    return abandoned ? LockResult::Abandoned : LockResult::Acquired;
}

// Another process's hold is waited for in the kernel, which wakes a blocked
// take the moment the lock is let go. The kernel has no timed form of that
// wait, so a helper thread makes the blocking take and the taker waits for
// the helper until its deadline; a helper that gets the lock after its taker
// has given up lets it go again. While a helper waits, every take goes
// through it: a second take on the same open file would be granted beside
// the helper's and then let go with it.
MutexState::Taken MutexState::TakeProcessLock(bool infinite, Clock::time_point deadline,
                                              const std::shared_ptr<MutexState>& self) {
    std::unique_lock lock(handoff_);
    if (!helperRunning_ && !helperHolds_) {
        if (LockByte(segment_->Descriptor(), kLockByte, F_WRLCK, false)) return Taken::Yes;
        if (errno != EAGAIN && errno != EACCES) {
            SetLastPlatformError("fcntl", errno);
            return Taken::Failed;
        }
        helperRunning_ = true;
        helperError_ = 0;
        std::thread(HelpTake, self).detach();
    }
    wanted_ = true;
    const auto settled = [&] { return helperHolds_ || !helperRunning_; };
    if (infinite)
        handedOver_.wait(lock, settled);
    else
        handedOver_.wait_until(lock, deadline, settled);
    wanted_ = false;
    if (helperHolds_) {
        helperHolds_ = false;
        return Taken::Yes;
    }
    if (helperRunning_) return Taken::Busy;
    SetLastPlatformError("fcntl", helperError_);
    return Taken::Failed;
}

void MutexState::HelpTake(std::shared_ptr<MutexState> state) {
    const bool got = LockByte(state->segment_->Descriptor(), kLockByte, F_WRLCK, true);
    const int error = got ? 0 : errno;
    std::lock_guard lock(state->handoff_);
    state->helperRunning_ = false;
    if (got && state->wanted_) {
        state->helperHolds_ = true;
    } else if (got) {
        state->DropProcessLock();
    } else {
        state->helperError_ = error;
    }
    state->handedOver_.notify_all();
}

bool MutexState::DropProcessLock() {
    if (LockByte(segment_->Descriptor(), kLockByte, F_UNLCK, false)) return true;
    SetLastPlatformError("fcntl", errno);
    return false;
}

bool MutexState::Unlock() {
    if (!OfThisProcess()) {
        SetLastPlatformError("UnlockMutex", EBADF);
        return false;
    }
    std::lock_guard lock(guard_);
    if (owner_ != std::this_thread::get_id() || takes_ == 0) return false;
    if (--takes_ > 0) return true;
    bool dropped = true;
    if (segment_ != nullptr) {
        Held().store(0);
        dropped = DropProcessLock();
    }
    owner_ = std::thread::id();
    OwnedByThread::Remove(this);
    released_.notify_one();
    return dropped;
}

void MutexState::OwnerEnded() {
    if (!OfThisProcess()) return;
    std::lock_guard lock(guard_);
    if (owner_ != std::this_thread::get_id() || takes_ == 0) return;
    takes_ = 0;
    // A named mutex keeps its marker set, so that the next taker in any
    // process learns of it.
    if (segment_ != nullptr) {
        DropProcessLock();
    } else {
        abandoned_ = true;
    }
    owner_ = std::thread::id();
    released_.notify_one();
}

class MutexObject final : public Object {
public:
    explicit MutexObject(std::shared_ptr<MutexState> state)
        : Object(ObjectKind::Mutex), state_(std::move(state)) {}

    LockResult Lock(uint32_t timeoutMs) { return state_->Lock(timeoutMs, state_); }
    bool Unlock() { return state_->Unlock(); }

private:
    const std::shared_ptr<MutexState> state_;
};

// The records of the named mutexes open in this process, by POSIX name.
class NamedStates {
public:
    // The record of `posixName`, opened when the process has none.
    std::shared_ptr<MutexState> Open(const std::string& posixName, bool& createdNew) {
        std::lock_guard lock(guard_);
        std::erase_if(states_, [](const auto& entry) { return entry.second.expired(); });
        const auto found = states_.find(posixName);
        if (found != states_.end()) {
            std::shared_ptr<MutexState> state = found->second.lock();
            if (state != nullptr && state->OfThisProcess()) {
                createdNew = false;
                return state;
            }
        }
        // Opened under the lock, so that two threads of the process opening
        // the same name at once still get one record.
        std::unique_ptr<SharedSegment> segment = OpenSegment(posixName);
        if (segment == nullptr) return nullptr;
        createdNew = segment->CreatedNew();
        auto state = std::make_shared<MutexState>(std::move(segment));
        states_[posixName] = state;
        return state;
    }

private:
    static std::unique_ptr<SharedSegment> OpenSegment(const std::string& posixName) {
        auto segment = std::make_unique<SharedSegment>();
        const bool opened = segment->Open(posixName, sizeof(MutexBlock), [](void* base) {
            static_cast<MutexBlock*>(base)->magic = kMutexMagic;
        });
        if (!opened) return nullptr;
        uint32_t magic = 0;
        std::memcpy(&magic, segment->Base(), sizeof magic);
        if (magic != kMutexMagic) {
            SetLastPlatformError("CreateNamedMutex", EEXIST);
            return nullptr;
        }
        return segment;
    }

    std::mutex guard_;
    std::map<std::string, std::weak_ptr<MutexState>> states_;
};

NamedStates& Named() {
    // Never destroyed: a thread may still give up its mutexes at the end.
    static auto* states = new NamedStates;
    return *states;
}

}  // namespace
}  // namespace os::posix

namespace os {

NativeHandle CreateNamedMutex(std::string_view name, bool* createdNew) {
    bool created = true;
    std::shared_ptr<posix::MutexState> state;
    if (name.empty()) {
        state = std::make_shared<posix::MutexState>(nullptr);
    } else {
        const std::string posixName = posix::PosixObjectName(name);
        if (posixName.empty()) {
            SetLastPlatformError("CreateNamedMutex", EINVAL);
            return nullptr;
        }
        state = posix::Named().Open(posixName, created);
        if (state == nullptr) return nullptr;
    }
    if (createdNew != nullptr) *createdNew = created;
    return posix::Register(new posix::MutexObject(std::move(state)));
}

LockResult LockMutex(NativeHandle mutex, uint32_t timeoutMs) {
    auto object = posix::AcquireAs<posix::MutexObject>(mutex, posix::ObjectKind::Mutex);
    if (!object) return LockResult::Failed;
    return object->Lock(timeoutMs);
}

bool UnlockMutex(NativeHandle mutex) {
    auto object = posix::AcquireAs<posix::MutexObject>(mutex, posix::ObjectKind::Mutex);
    if (!object) return false;
    return object->Unlock();
}

}  // namespace os
