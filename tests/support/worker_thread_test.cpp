// WorkerThread: start rules, pause and resume, stop during a control wait,
// a routine that ends the thread, stops and control waits whose waits fail,
// the control wait that also watches a handle of the routine's own;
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
    return os::WaitForAnyHandle(&handle, 1, 0).IsSignalled();
}

// Waits up to 10 s for `event`; tests never rely on a time-out passing.
bool AwaitSet(const OCHand_CloseHandle& event) {
    os::NativeHandle handle = event.value;
    return os::WaitForAnyHandle(&handle, 1, 10000).IsSignalled();
}

// A new manual-reset event, owned by the holder.
struct OwnedEvent {
    explicit OwnedEvent(bool signalled) { event.Reset(os::CreateEventObject(true, signalled)); }
    OCHand_CloseHandle event{nullptr};
};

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
    EXPECT_EQ(worker.lastWaitResult, os::WaitResult::TimedOut());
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
    EXPECT_EQ(worker.lastWaitResult, os::WaitResult::Signalled(0));  // pauseEvent, first of the control handles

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
    EXPECT_EQ(worker.lastWaitResult, os::WaitResult::Signalled(1));  // stopEvent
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
    EXPECT_EQ(worker.lastWaitResult, os::WaitResult::Failed());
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
            if (holder.lastWaitResult.IsFailed()) self->sawFailure = true;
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
    EXPECT_EQ(worker.lastWaitResult, os::WaitResult::Signalled(1));  // stopEvent, seen by the holder's own wait
}

// Ends some time after its stop request, touching the holder on its way out.
struct LingeringRoutine {
    std::atomic<bool> finished{false};

    static int32_t Run(WorkerThread& holder, void* context) {
        auto* self = static_cast<LingeringRoutine*>(context);
        while (!holder.WaitForControl(1)) {
        }
        os::SleepMs(50);
        holder.lastWaitResult = os::WaitResult::Signalled(3);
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

// What is signalled before a WaitForControlOr, and what it must report.
struct ControlOrCase {
    const char* name;
    bool pause;
    bool stop;
    bool extraStop;
    bool other;
    bool otherClosed;  // `other` is a handle no wait takes
    uint32_t timeoutMs;
    WorkerThread::ControlOrOther expected;
    os::WaitResult lastWaitResult;
};

using ControlOrOther = WorkerThread::ControlOrOther;
using Wait = os::WaitResult;

const ControlOrCase kControlOrCases[] = {
    {"OtherAlone", false, false, false, true, false, 10000, ControlOrOther::Other, Wait::TimedOut()},
    {"StopAlone", false, true, false, false, false, 10000, ControlOrOther::Control, Wait::Signalled(1)},
    {"PauseAlone", true, false, false, false, false, 10000, ControlOrOther::Control, Wait::Signalled(0)},
    {"StopBeforeOther", false, true, false, true, false, 10000, ControlOrOther::Control, Wait::Signalled(1)},
    {"ExtraStopLookedAtFirst", false, false, true, true, false, 10000, ControlOrOther::Control, Wait::Signalled(2)},
    {"NothingTimesOut", false, false, false, false, false, 10, ControlOrOther::TimedOut, Wait::TimedOut()},
    {"StopSeenThoughOtherIsNotWaitable", false, true, false, false, true, 10000, ControlOrOther::Control, Wait::Signalled(1)},
    {"OtherNotWaitableTimesOut", false, false, false, false, true, 10, ControlOrOther::TimedOut, Wait::TimedOut()},
};

void PrintTo(const ControlOrCase& c, std::ostream* out) { *out << c.name; }

// Signals what its case names (Start cleared the holder's events), makes one
// WaitForControlOr on the thread that the holder runs, and ends the thread.
struct ControlOrRoutine {
    const ControlOrCase* given;
    os::NativeHandle other;
    OwnedEvent extraStop{true};  // lent to the holder
    ControlOrOther result = ControlOrOther::TimedOut;

    static int32_t Run(WorkerThread& holder, void* context) {
        auto* self = static_cast<ControlOrRoutine*>(context);
        const ControlOrCase& c = *self->given;
        if (c.pause) os::SetEventObject(holder.pauseEvent.value);
        if (c.stop) os::SetEventObject(holder.stopEvent.value);
        if (c.extraStop) holder.extraStopHandle.Reset(self->extraStop.event.value);
        // Made only now, after the thread's own handle, so that Windows cannot
        // hand the closed value out again.
        if (c.otherClosed) self->other = ClosedHandle();
        self->result = holder.WaitForControlOr(self->other, c.timeoutMs);
        return 0;
    }
};

class WaitForControlOrTest : public ::testing::TestWithParam<ControlOrCase> {};

TEST_P(WaitForControlOrTest, ReportsWhatEndedIt) {
    const ControlOrCase& c = GetParam();
    OwnedEvent other(c.other);
    ControlOrRoutine routine{&c, other.event.value};
    WorkerThread worker;
    ASSERT_EQ(worker.Start(&ControlOrRoutine::Run, &routine), 1);
    ASSERT_TRUE(AwaitEnd(worker));
    EXPECT_EQ(routine.result, c.expected);
    EXPECT_EQ(worker.lastWaitResult, c.lastWaitResult);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitForControlOrTest, ::testing::ValuesIn(kControlOrCases),
                         [](const ::testing::TestParamInfo<ControlOrCase>& param) { return std::string(param.param.name); });

// Waits for its handle without end (10 s, as a guard) until a request comes.
struct EndlessOtherWait {
    OwnedEvent other{false};
    std::atomic<bool> waiting{false};
    std::atomic<int> result{-1};

    static int32_t Run(WorkerThread& holder, void* context) {
        auto* self = static_cast<EndlessOtherWait*>(context);
        self->waiting = true;
        self->result = static_cast<int>(holder.WaitForControlOr(self->other.event.value, 10000));
        return 1;
    }
};

TEST(WorkerThread, StopOrPauseEndsTheWaitForAnotherHandle) {
    for (const bool stop : {true, false}) {
        WorkerThread worker;
        EndlessOtherWait routine;
        ASSERT_EQ(worker.Start(&EndlessOtherWait::Run, &routine), 1);
        for (int i = 0; i < 2000 && !routine.waiting; ++i) os::SleepMs(5);
        if (stop) {
            worker.Stop();
        } else {
            worker.Pause();
            ASSERT_TRUE(AwaitSet(worker.idleEvent));
        }
        EXPECT_EQ(routine.result.load(), static_cast<int>(ControlOrOther::Control)) << (stop ? "stop" : "pause");
        EXPECT_EQ(worker.lastWaitResult, os::WaitResult::Signalled(stop ? 1 : 0));
    }
}

TEST(WorkerThread, ControlOrWaitOfHolderNotRunningWaitsForTheOtherHandleAlone) {
    WorkerThread worker;
    OwnedEvent other(false);
    os::SetEventObject(worker.stopEvent.value);
    EXPECT_EQ(worker.WaitForControlOr(other.event.value, 0), ControlOrOther::TimedOut);
    EXPECT_EQ(worker.lastWaitResult, os::WaitResult::Failed());
    os::SetEventObject(other.event.value);
    EXPECT_EQ(worker.WaitForControlOr(other.event.value, os::kWaitInfinite), ControlOrOther::Other);
    EXPECT_EQ(worker.WaitForControlOr(nullptr, os::kWaitInfinite), ControlOrOther::TimedOut);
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
        uint32_t expected;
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
        EXPECT_EQ(WaitAnyOfFour(given[0], given[1], given[2], given[3], 0), os::WaitResult::Signalled(c.expected)) << c.name;
    }
}

TEST_F(WaitAnyOfFourTest, NoHandlesFails) {
    EXPECT_EQ(WaitAnyOfFour(nullptr, nullptr, nullptr, nullptr, os::kWaitInfinite), os::WaitResult::Failed());
}

TEST_F(WaitAnyOfFourTest, TimeOutAndFailurePassThrough) {
    EXPECT_EQ(WaitAnyOfFour(nullptr, events[1], nullptr, nullptr, 10), os::WaitResult::TimedOut());
    os::NativeHandle closed = os::CreateEventObject(true, true);
    os::CloseNativeHandle(closed);
    EXPECT_EQ(WaitAnyOfFour(closed, nullptr, nullptr, nullptr, 0), os::WaitResult::Failed());
}

}  // namespace
