// Waits on a kernel without futex_waitv: the same waits, run on single-word
// futex waits taken in turn.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/event.h"
#include "os/posix/futex.h"
#include "os/thread.h"
#include "os/wait.h"
#include "test_support.h"

namespace {

using ostest::ScopedHandle;

class SingleWordWaitTest : public ::testing::Test {
protected:
    // TearDown switches the setting back even after a failed assertion, so later tests in the same
    // process run with the default waits again.
    void SetUp() override { os::posix::SetSingleWordWaits(true); }
    void TearDown() override { os::posix::SetSingleWordWaits(false); }
};

uint32_t EndAfter20Ms(void*) {
    os::SleepMs(20);
    return 0;
}

TEST_F(SingleWordWaitTest, WakesForAnyHandleSetByAnotherThread) {
    // The last of several handles is the one that a slice-by-slice wait reaches last.
    for (uint32_t signalled = 0; signalled < 3; ++signalled) {
        // Each round makes new events, so none can still be set from the round before.
        ScopedHandle events[3] = {ScopedHandle(os::CreateEventObject(false, false)),
                                  ScopedHandle(os::CreateEventObject(true, false)),
                                  ScopedHandle(os::CreateEventObject(false, false))};
        const os::NativeHandle handles[] = {events[0].get(), events[1].get(), events[2].get()};
        // The delay gives the main thread time to be inside the wait before the event is set. The
        // lambda uses handles and signalled by reference, so the join must come before the round
        // ends.
        std::thread setter([&] {
            os::SleepMs(20);
            os::SetEventObject(handles[signalled]);
        });
        // With no time limit, a missed wake shows as a hanging test, not as a wrong result.
        EXPECT_EQ(os::WaitForAnyHandle(handles, 3, os::kWaitInfinite), os::WaitResult::Signalled(signalled));
        setter.join();
    }
}

TEST_F(SingleWordWaitTest, ThreadEndIsSeenAndTimeOutIsNeverEarly) {
    ScopedHandle event(os::CreateEventObject(true, false));
    ScopedHandle thread(os::StartThread(&EndAfter20Ms, nullptr));
    ASSERT_NE(thread.get(), nullptr);
    const os::NativeHandle handles[] = {event.get(), thread.get()};
    // Nothing sets the event, so only the end of the thread, after about 20 ms, can finish this
    // wait, and the index must be 1.
    EXPECT_EQ(os::WaitForAnyHandle(handles, 2, 10000), os::WaitResult::Signalled(1));

    const os::NativeHandle quiet = event.get();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(os::WaitForAnyHandle(&quiet, 1, 30), os::WaitResult::TimedOut());
    // The same unset event twice makes a wait on two handles, beside the wait on one above.
    const os::NativeHandle pair[] = {event.get(), event.get()};
    EXPECT_EQ(os::WaitForAnyHandle(pair, 2, 30), os::WaitResult::TimedOut());
    // Both waits count from the one start: 30 + 30 gives at least 60 ms. There is no upper limit,
    // as a busy machine may wake late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

}  // namespace
