// Threads: the handle is signalled when the thread ends and may be closed
// while it runs; the tick count moves with sleep.
#include "os/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "os/event.h"
#include "os/wait.h"
#include "test_support.h"

namespace {

using ostest::ScopedHandle;

struct Gate {
    os::NativeHandle release;
    std::atomic<int> ran{0};
};

uint32_t WaitForRelease(void* argument) {
    auto* gate = static_cast<Gate*>(argument);
    os::WaitForAnyHandle(&gate->release, 1, os::kWaitInfinite);
    gate->ran = 1;
    return 0;
}

TEST(Thread, HandleIsSignalledWhenThreadEnds) {
    ScopedHandle release(os::CreateEventObject(true, false));
    Gate gate{release.get()};
    ScopedHandle thread(os::StartThread(&WaitForRelease, &gate));
    ASSERT_NE(thread.get(), nullptr);
    const os::NativeHandle handle = thread.get();
    EXPECT_EQ(os::WaitForAnyHandle(&handle, 1, 20), os::WaitResult::TimedOut());
    os::SetEventObject(release.get());
    EXPECT_EQ(os::WaitForAnyHandle(&handle, 1, 10000), os::WaitResult::Signalled(0));
    EXPECT_EQ(gate.ran.load(), 1);
}

TEST(Thread, HandleMayBeClosedWhileThreadRuns) {
    ScopedHandle release(os::CreateEventObject(true, false));
    Gate gate{release.get()};
    os::NativeHandle thread = os::StartThread(&WaitForRelease, &gate);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(os::CloseNativeHandle(thread));
    os::SetEventObject(release.get());
    for (int i = 0; i < 1000 && gate.ran.load() == 0; ++i) os::SleepMs(5);
    EXPECT_EQ(gate.ran.load(), 1);
}

TEST(Thread, NullRoutineIsRefused) { EXPECT_EQ(os::StartThread(nullptr, nullptr), nullptr); }

TEST(TickCount, AdvancesBySleep) {
    // Some systems update the tick count only every 10 to 16 ms, so only its
    // progress is checked, not its resolution.
    const uint32_t start = os::TickCountMs();
    os::SleepMs(40);
    os::YieldThread();
    EXPECT_GT(os::TickCountMs() - start, 0u);
}

}  // namespace
