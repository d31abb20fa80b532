// WorkerThread runs one routine on a thread of its own and lets other threads
// pause, resume and stop it through manual-reset events. The routine is
// called when the thread starts and again after each resume; it returns
// nonzero to idle until the next resume, 0 to end the thread. Between cycles
// of its own work the routine makes a control wait (WaitForControl, or
// WaitForControlOr when it also waits for work of its own) and returns 1 when
// that reports a pause or stop request.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/wait.h"
#include "support/oc_hand.h"

// Waits until one of the four handles that are not null is signalled and
// returns Signalled with its position, 0 to 3, in the given order (the null
// ones count too). Returns Failed when all four are null, otherwise the
// wait's own TimedOut or Failed.
os::WaitResult WaitAnyOfFour(os::NativeHandle first, os::NativeHandle second, os::NativeHandle third,
                      os::NativeHandle fourth, uint32_t timeoutMs);

class WorkerThread {
public:
    using Routine = int32_t (*)(WorkerThread& holder, void* context);

    OCHand_CloseHandle thread{nullptr};
    OCHand_CloseHandle resumeEvent{nullptr};
    OCHand_CloseHandle pauseEvent{nullptr};
    OCHand_CloseHandle busyEvent{nullptr};
    OCHand_CloseHandle idleEvent{nullptr};
    OCHand_CloseHandle stopEvent{nullptr};
    OCHand_NullDelete extraResumeHandle;
    OCHand_NullDelete extraStopHandle;
    OCHand_NullDelete extraPauseHandle;
    std::atomic<int32_t> running{0};
    void* context = nullptr;
    os::WaitResult lastWaitResult = os::WaitResult::Failed();
    Routine routine = nullptr;

    // Creates the five events, unsignalled. An event that cannot be created
    // stays null and is left out of every wait.
    WorkerThread();

    // Asks the thread to stop, waits for it without a time limit when it
    // runs, then closes the events and the thread handle.
    ~WorkerThread();

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread with `newRoutine(*this, newContext)`. Returns 1 when
    // it started; 0 when the routine is null, the holder already runs, or the
    // thread cannot be created.
    int32_t Start(Routine newRoutine, void* newContext);

    // Sets stopEvent and, while the thread runs, waits for it to end; Start
    // may be called again afterwards. It returns only once the thread no
    // longer touches the holder, even when the wait on the thread fails.
    void Stop();

    // Sets stopEvent without waiting: the routine returns at its next
    // control wait, or at once when it is in one, and the thread ends. Stop
    // later waits for that end.
    void RequestStop();

    // Asks the routine to return at its next control wait; the thread then
    // idles until Resume or Stop.
    void Pause();

    // Calls the routine again when the thread idles.
    void Resume();

    // The routine's control wait: waits up to `timeoutMs` for a pause or stop
    // request and stores the result in lastWaitResult. Returns true when a
    // request is signalled (the routine should then return 1), false on
    // time-out. When the four-handle wait fails (lastWaitResult then holds
    // Failed), pauseEvent and stopEvent are waited on alone, and it still
    // returns false only after `timeoutMs`; a stop or pause request is never
    // lost to a bad extra handle. When the holder no longer runs it waits not
    // at all, stores Failed and returns false.
    bool WaitForControl(uint32_t timeoutMs);

    // What ended a WaitForControlOr.
    enum class ControlOrOther { Control, Other, TimedOut };

    // A control wait for a routine that waits for work of its own (a request
    // event): a pause or stop request ends the wait for `other` at once.
    // First looks at every control handle without waiting, as
    // WaitForControl(0) does, and returns Control when one is signalled.
    // Otherwise waits up to `timeoutMs` for pauseEvent, stopEvent and `other`
    // together (the extra handles only at that first look) and returns
    // Control for a request (before `other` when both are signalled, with
    // lastWaitResult Signalled 0 or 1 as for WaitForControl), Other when
    // `other` is signalled, TimedOut once `timeoutMs` passed. When that wait
    // fails (say `other` is not waitable) it goes on as
    // WaitForControl(timeoutMs), so a routine that loops on it never spins
    // and still sees a request. A null `other` makes it
    // WaitForControl(timeoutMs). When the holder no longer runs, only `other`
    // is waited on, with lastWaitResult Failed.
    ControlOrOther WaitForControlOr(os::NativeHandle other, uint32_t timeoutMs);

private:
    static uint32_t ThreadProcedure(void* argument);
};
