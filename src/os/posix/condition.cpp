// The condition on Linux: std::condition_variable, whose timed waits on the
// steady clock sleep to the microsecond (pthread_cond_clockwait).
#include "os/condition.h"

#include <condition_variable>

namespace os {

struct Condition::State {
    std::condition_variable changed;
};

Condition::Condition() : state_(std::make_unique<State>()) {}

Condition::~Condition() = default;

void Condition::WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
    state_->changed.wait_until(lock, deadline);
}

void Condition::NotifyAll() { state_->changed.notify_all(); }

}  // namespace os
