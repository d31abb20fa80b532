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
    // brimlo-cli update's own steps before the session runs: the run's trust
    // (keys, machine policy) is loaded; the named file is read and checked;
    // the simulated controller is on the bus; the bus was scanned for the
    // several-controllers refusal; the session's manager and monitor run.
    TrustLoaded,
    FirmwareRead,
    SimulationStarted,
    ControllersCounted,
    SessionStarted,
    // The device manager's scanner (devman/tv_device.h): a scan begins once
    // it holds the device mutex, and ends before the mutex goes. The value at
    // the end: the records added in its low 16 bits, those removed above.
    ScanBegins,
    ScanEnds,
    // The manager published its listing of interfaces (after a scan that
    // changed the table, and when it stops).
    ListingPublished,
    // The monitor loop (shell/monitor_loop.h) took a message from cmdIn; the
    // value is its code.
    MonitorTookMessage,
    // The preparation thread runs; it has the checked file in hand.
    PreparationStarts,
    FirmwarePrepared,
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
    // The manager's stop (devman/tv_dev_man.h): its service thread has
    // ended; its scanner has ended.
    ServiceStopped,
    ScannerStopped,
    // brimlo-cli update added its record to the update history.
    HistoryAdded,
};

using TimelineSink = void (*)(TimelineMark mark, uint32_t value);

// Installs `sink` (null: none) for every thread of the process.
void SetTimelineSink(TimelineSink sink);

// Tells the installed sink, if any, that `mark` was reached.
void MarkTimeline(TimelineMark mark, uint32_t value = 0);
