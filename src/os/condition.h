// A condition variable for the threads of one process whose timed waits keep
// to the deadline at the system's finest timer, for code that paces itself
// in fractions of a millisecond (the simulated link's frames). On Linux the
// wait is the C++ library's, which already sleeps to the microsecond. On
// Windows a timed wait of the C++ library (winpthreads) rounds to whole
// milliseconds and comes back about two of them late for a one-millisecond
// deadline, so there the wait sleeps on an event of the waiting thread and a
// high-resolution waitable timer set to the deadline (an ordinary waitable
// timer where the system has no high-resolution ones).
//
// As with std::condition_variable, a wait may also end without a notify or
// before the deadline: callers look at their state again and wait again.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

namespace os {

class Condition {
public:
    using Clock = std::chrono::steady_clock;

    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Releases `lock` (held by the caller), sleeps until NotifyAll or
    // `deadline`, and takes `lock` again. Returns at once, keeping the lock,
    // when the deadline has passed.
    void WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);

    // Wakes every thread waiting now; with or without the waiters' lock held.
    void NotifyAll();

    struct State;  // the backend's record of the waiters

private:
    std::unique_ptr<State> state_;
};

}  // namespace os
