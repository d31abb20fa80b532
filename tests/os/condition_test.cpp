// The condition: a notify wakes a waiter long before its deadline, and a
// deadline that has passed returns at once with the lock still held.
#include "os/condition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "os/thread.h"

namespace {

using Clock = os::Condition::Clock;

TEST(Condition, NotifyWakesTheWaiterBeforeItsDeadline) {
    std::mutex lock;
    os::Condition condition;
    bool set = false;
    std::thread notifier([&] {
        os::SleepMs(20);
        std::lock_guard guard(lock);
        set = true;
        condition.NotifyAll();
    });
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    std::unique_lock guard(lock);
    while (!set && Clock::now() < deadline) condition.WaitUntil(guard, deadline);
    EXPECT_TRUE(set);
    EXPECT_LT(Clock::now(), deadline);
    guard.unlock();
    notifier.join();
}

TEST(Condition, PassedDeadlineReturnsAtOnceHoldingTheLock) {
    std::mutex lock;
    os::Condition condition;
    std::unique_lock guard(lock);
    condition.WaitUntil(guard, Clock::now() - std::chrono::milliseconds(1));
    EXPECT_TRUE(guard.owns_lock());
}

}  // namespace
