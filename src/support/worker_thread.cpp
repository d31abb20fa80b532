// The worker thread holder and its four-handle wait.
#include "support/worker_thread.h"

#include "os/event.h"
#include "os/thread.h"

// Runs a routine on its own thread in busy and idle phases steered by events. Start clears old
// requests and launches ThreadProcedure, which calls the routine and, while that returns nonzero,
// parks until a resume or stop arrives. A busy routine is not interrupted: it notices pause and
// stop in its control waits and must return by itself. The waits go through WaitAnyOfFour, which
// leaves out null handles and maps the result back to the caller's positions, so a position keeps
// its meaning whichever handles exist.
os::WaitResult WaitAnyOfFour(os::NativeHandle first, os::NativeHandle second, os::NativeHandle third,
                             os::NativeHandle fourth, uint32_t timeoutMs) {
    const os::NativeHandle given[4] = {first, second, third, fourth};
    os::NativeHandle present[4];
    uint32_t positionOf[4];
    uint32_t presentCount = 0;
    for (uint32_t position = 0; position < 4; ++position) {
        if (given[position] == nullptr) continue;
        present[presentCount] = given[position];
        positionOf[presentCount] = position;
        ++presentCount;
    }
    if (presentCount == 0) return os::WaitResult::Failed();

    const os::WaitResult result = os::WaitForAnyHandle(present, presentCount, timeoutMs);
    // With only the second and fourth handles given, positionOf starts 1, 3, so index 1 of the
    // packed wait becomes position 3.
    if (result.IsSignalled()) return os::WaitResult::Signalled(positionOf[result.Index()]);
    return result;
}

// The events are manual-reset, so a request stays signalled through repeated waits until Start or
// ThreadProcedure clears it.
WorkerThread::WorkerThread() {
    resumeEvent.Reset(os::CreateEventObject(true, false));
    pauseEvent.Reset(os::CreateEventObject(true, false));
    busyEvent.Reset(os::CreateEventObject(true, false));
    idleEvent.Reset(os::CreateEventObject(true, false));
    stopEvent.Reset(os::CreateEventObject(true, false));
}

// Stop comes first because the thread still waits on these handles until it has ended.
WorkerThread::~WorkerThread() {
    Stop();
    stopEvent.Release();
    idleEvent.Release();
    busyEvent.Release();
    pauseEvent.Release();
    resumeEvent.Release();
    thread.Release();
}

namespace {

void SetIfPresent(OCHand_CloseHandle& event) {
    if (!event.IsEmpty()) os::SetEventObject(event.value);
}

void ResetIfPresent(OCHand_CloseHandle& event) {
    if (!event.IsEmpty()) os::ResetEventObject(event.value);
}

}  // namespace

int32_t WorkerThread::Start(Routine newRoutine, void* newContext) {
    if (newRoutine == nullptr || running == 1) return 0;

    // stopEvent is still signalled after an earlier Stop and would end the new routine's first
    // control wait at once.
    ResetIfPresent(resumeEvent);
    ResetIfPresent(pauseEvent);
    ResetIfPresent(busyEvent);
    ResetIfPresent(idleEvent);
    ResetIfPresent(stopEvent);
    // Extra handles belong to one run: those set before Start are dropped here, without being
    // closed.
    extraResumeHandle.Reset(nullptr);
    extraStopHandle.Reset(nullptr);
    extraPauseHandle.Reset(nullptr);

    routine = newRoutine;
    context = newContext;
    lastWaitResult = os::WaitResult::TimedOut();

    // Set before the thread exists, since a control wait fails while running is 0, and a routine
    // that ends quickly must not have its 0 overwritten.
    running = 1;
    const os::NativeHandle started = os::StartThread(&WorkerThread::ThreadProcedure, this);
    if (started == nullptr) {
        running = 0;
        return 0;
    }
    thread.Reset(started);
    return 1;
}

// An idle thread leaves without another routine call. The routine must not call this itself, as it
// would wait for its own thread to end. The thread handle stays open until the next Start or the
// destructor.
void WorkerThread::Stop() {
    SetIfPresent(stopEvent);
    // A holder whose thread never started skips the wait.
    if (running == 0 || thread.IsEmpty()) return;
    if (WaitAnyOfFour(thread.value, nullptr, nullptr, nullptr, os::kWaitInfinite).IsSignalled()) return;
    // The wait on the thread failed. The thread clears running as its very
    // last touch of the holder, so watching that flag joins it all the same.
    while (running == 1) os::SleepMs(1);
}

void WorkerThread::RequestStop() { SetIfPresent(stopEvent); }

void WorkerThread::Pause() { SetIfPresent(pauseEvent); }

void WorkerThread::Resume() { SetIfPresent(resumeEvent); }

bool WorkerThread::WaitForControl(uint32_t timeoutMs) {
    if (running == 0) {
        lastWaitResult = os::WaitResult::Failed();
        return false;
    }
    // Positions 0 to 3 in lastWaitResult therefore mean pause, stop, extra stop and extra pause.
    lastWaitResult = WaitAnyOfFour(pauseEvent.value, stopEvent.value, extraStopHandle.value,
                                   extraPauseHandle.value, timeoutMs);
    if (lastWaitResult.IsSignalled()) return true;
    if (lastWaitResult.IsTimedOut()) return false;

    // The wait failed, say on an extra handle that is no longer waitable.
    // The holder's own events still carry pause and stop, at the same
    // positions; and the pause still lasts its time, so that a routine that
    // loops on this wait never spins.
    const os::WaitResult own = WaitAnyOfFour(pauseEvent.value, stopEvent.value, nullptr, nullptr, timeoutMs);
    if (own.IsSignalled()) {
        lastWaitResult = own;
        return true;
    }
    // Only a failed wait needs the sleep; one that timed out has already used up timeoutMs.
    if (!own.IsTimedOut() && timeoutMs != os::kWaitInfinite) os::SleepMs(timeoutMs);
    return false;
}

WorkerThread::ControlOrOther WorkerThread::WaitForControlOr(os::NativeHandle other, uint32_t timeoutMs) {
    if (running == 0) {
        lastWaitResult = os::WaitResult::Failed();
        if (other == nullptr) return ControlOrOther::TimedOut;
        return os::WaitForAnyHandle(&other, 1, timeoutMs).IsSignalled() ? ControlOrOther::Other
                                                                         : ControlOrOther::TimedOut;
    }
    if (other == nullptr) return WaitForControl(timeoutMs) ? ControlOrOther::Control : ControlOrOther::TimedOut;
    // This look leaves TimedOut in lastWaitResult, which stays there when `other` ends the wait
    // below.
    if (WaitForControl(0)) return ControlOrOther::Control;

    // Positions 0 and 1 match those of WaitForControl and can be stored as they are; position 2 is
    // `other` here, not the extra stop handle, so it is not stored.
    const os::WaitResult woken = WaitAnyOfFour(pauseEvent.value, stopEvent.value, other, nullptr, timeoutMs);
    if (woken.IsSignalled(0) || woken.IsSignalled(1)) {
        lastWaitResult = woken;
        return ControlOrOther::Control;
    }
    if (woken.IsSignalled(2)) return ControlOrOther::Other;
    if (woken.IsTimedOut()) return ControlOrOther::TimedOut;
    return WaitForControl(timeoutMs) ? ControlOrOther::Control : ControlOrOther::TimedOut;
}

uint32_t WorkerThread::ThreadProcedure(void* argument) {
    WorkerThread& holder = *static_cast<WorkerThread*>(argument);

    SetIfPresent(holder.busyEvent);
    int32_t again = holder.routine(holder, holder.context);
    while (again != 0) {
        ResetIfPresent(holder.busyEvent);
        // Cleared before idleEvent is set, so that a Resume from a thread that waited for
        // idleEvent is kept.
        ResetIfPresent(holder.resumeEvent);
        SetIfPresent(holder.idleEvent);
        const os::WaitResult woken = WaitAnyOfFour(holder.stopEvent.value, holder.resumeEvent.value,
                                                   holder.extraStopHandle.value,
                                                   holder.extraResumeHandle.value, os::kWaitInfinite);
        // Only a resume, 1 or 3, goes round again; a stop, 0 or 2, or a failed wait ends the
        // thread.
        if (!woken.IsSignalled(1) && !woken.IsSignalled(3)) break;

        ResetIfPresent(holder.idleEvent);
        // The pause that led here is still signalled and would send the routine straight back to
        // idle.
        ResetIfPresent(holder.pauseEvent);
        SetIfPresent(holder.busyEvent);
        again = holder.routine(holder, holder.context);
    }

    ResetIfPresent(holder.idleEvent);
    // Nothing may use the holder after this store, since the loop in Stop can then return and the
    // holder be destroyed.
    holder.running = 0;
    return 1;
}
