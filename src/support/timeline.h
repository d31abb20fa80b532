// Marks on an update's way through this process, for the benchmark that
// draws its timeline (bench/update_timeline_bench.cpp): which moment was
// reached, on which thread, and when. Nothing is kept unless a program
// installs a sink; without one a mark costs one atomic load.
//
// The sink is called on the thread that reached the mark, often with the
// machine-wide device mutex held, so it must only note the moment and
// return. It may read the device manager's own record (shell/device_link.h),
// whose lock is only ever taken after the device mutex, but must never take
// the device mutex or a lock of the flows.
#pragma once

#include <cstdint>

enum class TimelineMark : uint8_t {
    // A sender begins or ends its wait for the acknowledgement of the message
    // in a command channel (devman/command_channel.h). The value is the
    // channel's first word: the code in its low 16 bits and, at the end,
    // kAcknowledgedBit when the receiver acknowledged in time.
    AcknowledgementWaitBegins,
    AcknowledgementWaitEnds,
    // OverallProgress took the value (shell/progress.h).
    Progress,
    // The download thread runs, and has the bootloader open.
    DownloadThreadStarts,
    BootloaderOpened,
    // The bootloader conversation (firmware/bootloader.h): the erase is over
    // and programming begins; the reset request went out.
    EraseEnds,
    ResetSent,
    // The update session's shut-down (shell/update_session.h): it begins, the
    // monitor thread has stopped, every update thread has ended, the device
    // manager is gone.
    ShutdownBegins,
    MonitorStopped,
    UpdateThreadsEnded,
    ShutdownEnds,
};

using TimelineSink = void (*)(TimelineMark mark, uint32_t value);

// Installs `sink` (null: none) for every thread of the process.
void SetTimelineSink(TimelineSink sink);

// Tells the installed sink, if any, that `mark` was reached.
void MarkTimeline(TimelineMark mark, uint32_t value = 0);
