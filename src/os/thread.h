// Threads, the millisecond tick count, sleep and yield, and the processor
// time the process has used.
#pragma once

#include <cstdint>

#include "os/handle.h"

namespace os {

using ThreadRoutine = uint32_t (*)(void* argument);

// Starts `routine(argument)` on a new thread at once, with the default stack
// size. The handle is signalled when the thread ends (os/wait.h) and may be
// closed before that; the thread runs on. Returns nullptr on failure.
NativeHandle StartThread(ThreadRoutine routine, void* argument);

// Milliseconds since an arbitrary start, wrapping at 2^32; compare two
// readings by their unsigned difference.
uint32_t TickCountMs();

void SleepMs(uint32_t milliseconds);

// Gives the rest of the time slice to another ready thread.
void YieldThread();

// Microseconds of processor time, user and system, that every thread of this
// process has used so far (getrusage on Linux, GetProcessTimes on Windows);
// 0 when the system cannot tell.
uint64_t ProcessCpuTimeUs();

}  // namespace os
