// Threads on pthreads; the handle's futex word turns 1 when the thread ends.
#include "os/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <cerrno>

#include "os/last_error.h"
#include "os/posix/futex.h"
#include "os/posix/object.h"

namespace os::posix {
namespace {

// Runs a routine on a detached pthread and stands for it with a reference-counted object that
// waits can look at, beside thin wrappers for time, sleep and processor use. StartThread makes the
// object, adds a reference for the running thread and registers the object as a handle. Run calls
// the routine, sets the ended word, wakes the waiters and drops the thread's reference.
class ThreadObject final : public Waitable {
public:
    ThreadObject(ThreadRoutine routine, void* argument)
        : Waitable(ObjectKind::Thread), routine_(routine), argument_(argument) {}

    std::atomic<uint32_t>& Word() override { return ended_; }
    bool SharedWord() const override { return false; }
    // Taking changes nothing and the word never returns to 0, so every wait on an ended thread
    // succeeds, however many there are.
    bool TryTake(uint32_t seen) override { return seen != 0; }

    static void* Run(void* self) {
        auto* thread = static_cast<ThreadObject*>(self);
        thread->routine_(thread->argument_);
        // The word is set before the wake, or a woken waiter could read 0 and sleep again with no
        // other wake to come.
        thread->ended_.store(1);
        FutexWakeAll(thread->ended_, false);
        thread->DropReference();  // the thread's own reference
        return nullptr;
    }

private:
    ThreadRoutine routine_;
    void* argument_;
    std::atomic<uint32_t> ended_{0};
};

}  // namespace
}  // namespace os::posix

namespace os {

NativeHandle StartThread(ThreadRoutine routine, void* argument) {
    if (routine == nullptr) return nullptr;
    auto* thread = new posix::ThreadObject(routine, argument);
    // Taken before pthread_create, because the new thread may end and drop it before this function
    // goes on.
    thread->AddReference();  // held by the running thread until it ends

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    const int error = pthread_create(&id, &attributes, &posix::ThreadObject::Run, thread);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        SetLastPlatformError("pthread_create", error);
        // No thread runs and no handle was given out, so the object is deleted outright, whatever
        // its count.
        delete thread;
        return nullptr;
    }
    return posix::Register(thread);
}

uint32_t TickCountMs() {
    const timespec now = posix::MonotonicNow();
    // Added up in 64 bits, then cut to the low 32: 4294967 s and 296 ms make 4294967296, which
    // becomes 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void SleepMs(uint32_t milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the unslept time back into `remaining`, so a signal does not restart the
    // full sleep.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void YieldThread() { sched_yield(); }

uint64_t ProcessCpuTimeUs() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    auto micros = [](const timeval& time) {
        return static_cast<uint64_t>(time.tv_sec) * 1000000u + static_cast<uint64_t>(time.tv_usec);
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

}  // namespace os
