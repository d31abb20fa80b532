// Waiting for any of several handles: positions, time-outs, bad arguments.
#include "os/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/event.h"
#include "os/thread.h"
#include "test_support.h"

namespace {

using ostest::ScopedHandle;

// Puts events of known state into arrays and compares what WaitForAnyHandle returns with an exact
// position, a time-out or a failure. A time-out of 0 makes the wait a poll, which shows the state
// that earlier calls left behind. Here b and c start set, so position 1 wins over 2; once a is set
// too, position 0 wins.
TEST(WaitForAnyHandle, ReportsFirstSignalledInGivenOrder) {
    ScopedHandle a(os::CreateEventObject(true, false));
    ScopedHandle b(os::CreateEventObject(true, true));
    ScopedHandle c(os::CreateEventObject(true, true));
    const os::NativeHandle handles[] = {a.get(), b.get(), c.get()};
    EXPECT_EQ(os::WaitForAnyHandle(handles, 3, 0), os::WaitResult::Signalled(1));
    os::SetEventObject(a.get());
    EXPECT_EQ(os::WaitForAnyHandle(handles, 3, 0), os::WaitResult::Signalled(0));
}

TEST(WaitForAnyHandle, TimeOutIsNeverEarly) {
    ScopedHandle event(os::CreateEventObject(true, false));
    const os::NativeHandle handle = event.get();
    // Taken before the wait, so a slow machine can only lengthen the measured span, never make it
    // look early.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(os::WaitForAnyHandle(&handle, 1, 50), os::WaitResult::TimedOut());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(WaitForAnyHandle, WakesWhenAnotherThreadSets) {
    ScopedHandle first(os::CreateEventObject(false, false));
    ScopedHandle second(os::CreateEventObject(false, false));
    const os::NativeHandle handles[] = {first.get(), second.get()};
    // The delay lets the wait below usually begin before the event is set; the result is the same
    // if it does not. Only the second event is set, hence position 1.
    std::thread setter([&] {
        os::SleepMs(20);
        os::SetEventObject(second.get());
    });
    EXPECT_EQ(os::WaitForAnyHandle(handles, 2, os::kWaitInfinite), os::WaitResult::Signalled(1));
    setter.join();
    // The auto-reset event was reset by the wait that reported it.
    EXPECT_EQ(os::WaitForAnyHandle(handles, 2, 0), os::WaitResult::TimedOut());
}

TEST(WaitForAnyHandle, BadArgumentsFail) {
    ScopedHandle event(os::CreateEventObject(true, true));
    // The event is set, so a wait that accepted a bad count would report position 0 instead of
    // failing. Both 0 and 5 handles must be refused.
    const os::NativeHandle good[] = {event.get(), event.get(), event.get(), event.get(), event.get()};
    EXPECT_EQ(os::WaitForAnyHandle(good, 0, 0), os::WaitResult::Failed());
    EXPECT_EQ(os::WaitForAnyHandle(good, 5, 0), os::WaitResult::Failed());
    EXPECT_EQ(os::WaitForAnyHandle(nullptr, 1, 0), os::WaitResult::Failed());
    const os::NativeHandle withNull[] = {event.get(), nullptr};
    EXPECT_EQ(os::WaitForAnyHandle(withNull, 2, 0), os::WaitResult::Failed());
}

}  // namespace
