// WorkerThread: start rules, pause and resume, stop during a control wait,
// a routine that ends the thread, stops and control waits whose waits fail;
// WaitAnyOfFour positions.
#include "support/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "os/event.h"
#include "os/thread.h"

namespace {

bool IsSet(const OCHand_CloseHandle& event) {
    os::NativeHandle handle = event.value;
    return os::WaitForAnyHandle(&handle, 1, 0) == 0;
}

// Waits up to 10 s for `event`; tests never rely on a time-out passing.
bool AwaitSet(const OCHand_CloseHandle& event) {
    os::NativeHandle handle = event.value;
    return os::WaitForAnyHandle(&handle, 1, 10000) == 0;
}

bool AwaitEnd(WorkerThread& worker) {
    for (int i = 0; i < 2000 && worker.running == 1; ++i) os::SleepMs(5);
    return worker.running == 0;
}

// A routine like the real ones: cycles of work, each followed by a control
// wait; returns 1 to the holder when a pause or stop is requested.
struct CyclingRoutine {
    std::atomic<int> calls{0};
    std::atomic<int> cycles{0};

    static int32_t Run(WorkerThread& holder, void* context) {
        auto* self = static_cast<CyclingRoutine*>(context);
        self->calls++;
        for (;;) {
            self->cycles++;
            if (holder.WaitForControl(5)) return 1;
        }
    }
};

int32_t ReturnZero(WorkerThread&, void* context) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
    return 0;
}

TEST(WorkerThread, StartTwiceLeavesRunningThreadAlone) {
    WorkerThread worker;
    CyclingRoutine routine;
    ASSERT_EQ(worker.Start(&CyclingRoutine::Run, &routine), 1);
    EXPECT_EQ(worker.lastWaitResult, 258);
    os::NativeHandle thread = worker.thread.value;
    EXPECT_EQ(worker.Start(&CyclingRoutine::Run, &routine), 0);
    EXPECT_EQ(worker.thread.value, thread);
    EXPECT_EQ(worker.running, 1);
}

TEST(WorkerThread, NullRoutineIsRefused) {
    WorkerThread worker;
    EXPECT_EQ(worker.Start(nullptr, nullptr), 0);
    EXPECT_EQ(worker.running, 0);
}

TEST(WorkerThread, RoutineReturningZeroEndsThreadAndLeavesBusySet) {
    WorkerThread worker;
    std::atomic<int> calls{0};
    ASSERT_EQ(worker.Start(&ReturnZero, &calls), 1);
    ASSERT_TRUE(AwaitEnd(worker));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(IsSet(worker.busyEvent));
    EXPECT_FALSE(IsSet(worker.idleEvent));
    // Ended: it may be started again.
    EXPECT_EQ(worker.Start(&ReturnZero, &calls), 1);
    ASSERT_TRUE(AwaitEnd(worker));
    EXPECT_EQ(calls.load(), 2);
}

TEST(WorkerThread, PauseIdlesAndResumeCallsRoutineAgain) {
    WorkerThread worker;
    CyclingRoutine routine;
    ASSERT_EQ(worker.Start(&CyclingRoutine::Run, &routine), 1);
    worker.Pause();
    ASSERT_TRUE(AwaitSet(worker.idleEvent));
    EXPECT_EQ(routine.calls.load(), 1);
    EXPECT_FALSE(IsSet(worker.busyEvent));
    EXPECT_EQ(worker.lastWaitResult, 0);  // pauseEvent, first of the control handles

    worker.Resume();
    ASSERT_TRUE(AwaitSet(worker.busyEvent));
    for (int i = 0; i < 2000 && routine.calls.load() < 2; ++i) os::SleepMs(5);
    EXPECT_EQ(routine.calls.load(), 2);
    // pauseEvent was reset before the second call, so the routine cycles on.
    const int cyclesNow = routine.cycles.load();
    for (int i = 0; i < 2000 && routine.cycles.load() < cyclesNow + 3; ++i) os::SleepMs(5);
    EXPECT_GE(routine.cycles.load(), cyclesNow + 3);
    EXPECT_FALSE(IsSet(worker.pauseEvent));
}

TEST(WorkerThread, StopDuringControlWaitEndsWithoutAnotherCall) {
    WorkerThread worker;
    CyclingRoutine routine;
    ASSERT_EQ(worker.Start(&CyclingRoutine::Run, &routine), 1);
    for (int i = 0; i < 2000 && routine.cycles.load() < 2; ++i) os::SleepMs(5);
    worker.Stop();
    EXPECT_EQ(worker.running, 0);
    EXPECT_EQ(routine.calls.load(), 1);
    EXPECT_EQ(worker.lastWaitResult, 1);  // stopEvent
    EXPECT_FALSE(IsSet(worker.busyEvent));
    EXPECT_FALSE(IsSet(worker.idleEvent));
}

TEST(WorkerThread, StopWhileIdleEndsThread) {
    WorkerThread worker;
    CyclingRoutine routine;
    ASSERT_EQ(worker.Start(&CyclingRoutine::Run, &routine), 1);
    worker.Pause();
    ASSERT_TRUE(AwaitSet(worker.idleEvent));
    worker.Stop();
    EXPECT_EQ(worker.running, 0);
    EXPECT_FALSE(IsSet(worker.idleEvent));
    EXPECT_EQ(routine.calls.load(), 1);
}

TEST(WorkerThread, ControlWaitOfHolderNotRunningDoesNotWait) {
    WorkerThread worker;
    EXPECT_FALSE(worker.WaitForControl(os::kWaitInfinite));
    EXPECT_EQ(worker.lastWaitResult, -1);
}

TEST(WorkerThread, DestroyingNeverStartedHolderDoesNotWait) {
    auto* worker = new WorkerThread;
    delete worker;  // would hang if it waited for a thread that never ran
}

TEST(WorkerThread, DestructionStopsRunningThread) {
    CyclingRoutine routine;
    {
        WorkerThread worker;
        ASSERT_EQ(worker.Start(&CyclingRoutine::Run, &routine), 1);
    }
    const int cycles = routine.cycles.load();
    os::SleepMs(30);
    EXPECT_EQ(routine.cycles.load(), cycles);
}

// A handle that every wait refuses: an event already closed.
os::NativeHandle ClosedHandle() {
    os::NativeHandle event = os::CreateEventObject(true, false);
    os::CloseNativeHandle(event);
    return event;
}

// Cycles like CyclingRoutine, but with an extra stop handle that no wait
// takes, and notes whether any control wait ended before its time.
struct FailingWaitRoutine {
    std::atomic<int> cycles{0};
    std::atomic<bool> sawFailure{false};
    std::atomic<bool> endedEarly{false};

    static int32_t Run(WorkerThread& holder, void* context) {
        auto* self = static_cast<FailingWaitRoutine*>(context);
        // Start clears the extra handles. Made only now, after the thread's
        // own handle, so that Windows cannot hand the closed value out again.
        holder.extraStopHandle.Reset(ClosedHandle());
        for (;;) {
            self->cycles++;
            const auto start = std::chrono::steady_clock::now();
            if (holder.WaitForControl(20)) return 1;
            if (holder.lastWaitResult == -1) self->sawFailure = true;
            if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(20)) self->endedEarly = true;
        }
    }
};

TEST(WorkerThread, FailingControlWaitStillPausesAndSeesStop) {
    WorkerThread worker;
    FailingWaitRoutine routine;
    ASSERT_EQ(worker.Start(&FailingWaitRoutine::Run, &routine), 1);
    for (int i = 0; i < 2000 && routine.cycles.load() < 4; ++i) os::SleepMs(5);
    worker.Stop();
    EXPECT_EQ(worker.running, 0);
    EXPECT_TRUE(routine.sawFailure.load());
    EXPECT_FALSE(routine.endedEarly.load());
    EXPECT_EQ(worker.lastWaitResult, 1);  // stopEvent, seen by the holder's own wait
}

// Ends some time after its stop request, touching the holder on its way out.
struct LingeringRoutine {
    std::atomic<bool> finished{false};

    static int32_t Run(WorkerThread& holder, void* context) {
        auto* self = static_cast<LingeringRoutine*>(context);
        while (!holder.WaitForControl(1)) {
        }
        os::SleepMs(50);
        holder.lastWaitResult = 7;
        self->finished = true;
        return 0;
    }
};

TEST(WorkerThread, StopJoinsWhenItsWaitOnTheThreadFails) {
    LingeringRoutine routine;
    auto worker = std::make_unique<WorkerThread>();
    ASSERT_EQ(worker->Start(&LingeringRoutine::Run, &routine), 1);
    // The holder's wait on its thread is made to fail; the real handle stays
    // with the test.
    OCHand_CloseHandle realThread(nullptr);
    realThread.value = worker->thread.value;
    worker->thread.value = ClosedHandle();
    worker.reset();  // destruction stops; a return before the thread ends is a use after free
    EXPECT_TRUE(routine.finished.load());
}

class WaitAnyOfFourTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& event : events) event = os::CreateEventObject(true, false);
    }
    void TearDown() override {
        for (auto event : events) os::CloseNativeHandle(event);
    }
    os::NativeHandle events[4] = {};
};

TEST_F(WaitAnyOfFourTest, PositionCountsMissingHandles) {
    struct Case {
        const char* name;
        bool present[4];
        int signalled;
        int32_t expected;
    };
    const Case cases[] = {
        {"first and third present, third set", {true, false, true, false}, 2, 2},
        {"only fourth present", {false, false, false, true}, 3, 3},
        {"all present, second set", {true, true, true, true}, 1, 1},
        {"second missing, first set", {true, false, true, true}, 0, 0},
    };
    for (const Case& c : cases) {
        for (auto event : events) os::ResetEventObject(event);
        os::SetEventObject(events[c.signalled]);
        os::NativeHandle given[4];
        for (int i = 0; i < 4; ++i) given[i] = c.present[i] ? events[i] : nullptr;
        EXPECT_EQ(WaitAnyOfFour(given[0], given[1], given[2], given[3], 0), c.expected) << c.name;
    }
}

TEST_F(WaitAnyOfFourTest, NoHandlesGivesMinusOne) {
    EXPECT_EQ(WaitAnyOfFour(nullptr, nullptr, nullptr, nullptr, os::kWaitInfinite), -1);
}

TEST_F(WaitAnyOfFourTest, TimeOutAndFailurePassThrough) {
    EXPECT_EQ(WaitAnyOfFour(nullptr, events[1], nullptr, nullptr, 10), 258);
    os::NativeHandle closed = os::CreateEventObject(true, true);
    os::CloseNativeHandle(closed);
    EXPECT_EQ(WaitAnyOfFour(closed, nullptr, nullptr, nullptr, 0), -1);  // all bits set
}

}  // namespace
