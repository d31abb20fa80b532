// The condition on Windows: every waiting thread sleeps on an auto-reset
// event of its own and a waitable timer of its own, both made the first time
// the thread waits and kept until it ends. A waiter enters its event in the
// condition's list before it lets go of the caller's lock, and NotifyAll sets
// every event in the list, so a notify that comes between the two is not
// lost: the wait then ends at once.
#include "os/condition.h"

#include <algorithm>
#include <vector>

#include "os/win32/windows_headers.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace os {
namespace {

// The calling thread's event and timer; null where they could not be made.
class ThreadWaiter {
public:
    ThreadWaiter() {
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // Windows before 10 (1803) refuses the high-resolution flag.
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (timer_ == nullptr) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    ~ThreadWaiter() {
        if (event_ != nullptr) CloseHandle(event_);
        if (timer_ != nullptr) CloseHandle(timer_);
    }
    ThreadWaiter(const ThreadWaiter&) = delete;
    ThreadWaiter& operator=(const ThreadWaiter&) = delete;

    HANDLE Event() const { return event_; }

    // Sleeps until the event is set or `wait` has passed.
    void Sleep(Condition::Clock::duration wait) {
        if (event_ == nullptr) {
            ::Sleep(WholeMilliseconds(wait));
            return;
        }
        // The timer counts in units of 100 ns; a negative due time is
        // relative to now.
        const auto units = std::chrono::duration_cast<std::chrono::duration<LONGLONG, std::ratio<1, 10000000>>>(wait);
        LARGE_INTEGER due;
        due.QuadPart = -std::max<LONGLONG>(1, units.count());
        if (timer_ != nullptr && SetWaitableTimerEx(timer_, &due, 0, nullptr, nullptr, nullptr, 0)) {
            const HANDLE handles[2] = {event_, timer_};
            WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            return;
        }
        WaitForSingleObject(event_, WholeMilliseconds(wait));
    }

private:
    // Without a timer: whole milliseconds, rounded up.
    static DWORD WholeMilliseconds(Condition::Clock::duration wait) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        return static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
    }

    HANDLE event_ = nullptr;
    HANDLE timer_ = nullptr;
};

ThreadWaiter& ThisThreadWaiter() {
    thread_local ThreadWaiter waiter;
    return waiter;
}

}  // namespace

struct Condition::State {
    std::mutex lock;
    std::vector<HANDLE> waiting;  // the events of the threads waiting now
};

Condition::Condition() : state_(std::make_unique<State>()) {}

Condition::~Condition() = default;

void Condition::WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
    const Clock::duration wait = deadline - Clock::now();
    if (wait <= Clock::duration::zero()) return;
    ThreadWaiter& waiter = ThisThreadWaiter();
    if (waiter.Event() == nullptr) {
        // Nothing to be woken by: sleep out the time.
        lock.unlock();
        waiter.Sleep(wait);
        lock.lock();
        return;
    }
    {
        // The event is not reset: a notify that came after an earlier wait
        // of this thread had ended by its timer only ends this one early.
        std::lock_guard guard(state_->lock);
        state_->waiting.push_back(waiter.Event());
    }
    lock.unlock();
    waiter.Sleep(wait);
    lock.lock();
    std::lock_guard guard(state_->lock);
    auto& waiting = state_->waiting;
    waiting.erase(std::find(waiting.begin(), waiting.end(), waiter.Event()));
}

void Condition::NotifyAll() {
    std::lock_guard guard(state_->lock);
    for (HANDLE event : state_->waiting) SetEvent(event);
}

}  // namespace os
