// Every wait of the update engine and of the flows that drive it, each value
// once, with its reason. The engine's steps (update/controller_steps.h) own
// how a wait is run; which wait a step runs is its caller's: the dialog's flow
// hands the dialog's own numbers, line mode its own.
#pragma once

#include <cstdint>

// How a step waits for something to show: it looks, and pauses `pauseMs`
// between two looks, until the thing shows, `pauses` pauses have passed, or
// `forMs` has passed since the first look (0: no bound of that kind; with
// neither bound it looks once).
struct LookWait {
    uint32_t pauseMs = 0;
    uint32_t pauses = 0;
    uint32_t forMs = 0;
};

// How often a step tries to open a bootloader that was just listed, and how
// far apart: a bootloader that has just arrived may not take an open yet (a
// driver still binding it).
struct OpenTries {
    int32_t attempts = 1;
    uint32_t pauseMs = 0;
};

// --- The dialog's flow (the dialog's own numbers) ---------------------------

// The download thread looks 501 times, 10 ms apart, for the bootloader it was
// started for: it is started once the bootloader was seen, or just after the
// request, so it shows within about five seconds or not at all.
constexpr LookWait kDialogBootloaderWait{.pauseMs = 10, .pauses = 501};
// The download thread tries the bootloader's open 10 times, 1 s apart.
constexpr OpenTries kDialogBootloaderOpen{.attempts = 10, .pauseMs = 1000};
// The preparation and download threads wait this long, 10 ms apart, for the
// monitor loop to learn the device path again after a state change emptied
// it (the loop asks the manager for it again at once).
constexpr LookWait kDevicePathWait{.pauseMs = 10, .forMs = 2000};

// --- Both flows ---------------------------------------------------------

// How long a controller asked for download mode may take to show up as the
// bootloader. A controller leaves and comes back within a few seconds; the
// first appearance of its bootloader may wait for the system to install a
// driver for it, and some controllers take most of a minute to re-enumerate.
// The single-device flow then hands the update back (the pending entry
// stays, so a bootloader that shows up later still takes the update up);
// line mode fails that controller alone. brimlo-cli's --mode-wait sets it.
constexpr uint32_t kDownloadModeWaitMs = 90000;
// After the reset a controller leaves the bus and comes back in normal mode;
// this long it may take before it is reported as verified but not back.
constexpr uint32_t kReturnWaitMs = 15000;
// Once back in normal mode, how long its version may take to be readable
// (the device manager reads the identity a moment after the arrival).
constexpr uint32_t kIdentityWaitMs = 3000;

// --- Line mode ----------------------------------------------------------

// A line-mode job waiting for its controller takes the run's latest scan when
// it is at most this old, so that the bus is scanned at one pace however many
// controllers are waited for; it looks again this far apart.
constexpr uint32_t kLineScanAgeMs = 100;
constexpr uint32_t kLineLookPauseMs = 50;
// Line mode tries a bootloader's open 10 times, 500 ms apart: its bootloader
// was seen in its own scan just before, so a short pause suffices.
constexpr OpenTries kLineBootloaderOpen{.attempts = 10, .pauseMs = 500};

// --- The pace of the loops that run the steps ----------------------------

// How long one monitor-loop cycle waits for a message in cmdIn, and how
// often it looks for the main window before the window exists.
constexpr uint32_t kMessageWaitMs = 100;
constexpr uint32_t kWindowLookMs = 10;
// The download-mode request is written once, within this long: a controller
// that takes it may leave the bus at once, so the write is not waited for
// any longer.
constexpr uint32_t kRequestWriteTimeoutMs = 1000;
// How finely a pause of the machine's clock looks at the stop flag, and how
// often a line-mode run looks whether its jobs have ended.
constexpr uint32_t kStopLookMs = 20;
constexpr uint32_t kLineEndLookMs = 20;
// How often a session's shut-down looks whether the update threads have
// ended.
constexpr uint32_t kThreadEndLookMs = 10;

// --- The device manager's clients ------------------------------------------

// brimlo-cli manager looks this often for a stop signal; watch waits this
// long at a time for a message, and so notices a stop this soon; request
// waits this long by default for the reply (--timeout).
constexpr uint32_t kManagerStopLookMs = 100;
constexpr uint32_t kWatchSliceMs = 100;
constexpr uint32_t kRequestReplyWaitMs = 1000;

// --- How a front end follows a run -----------------------------------------

// How long a command-line run waits by default for a controller to show up
// (brimlo-cli update --wait).
constexpr uint32_t kControllerShowUpWaitMs = 10000;
// The waits of a front end on the flow's events wake at least this often, for
// the deadlines above.
constexpr uint32_t kEventWakeMs = 250;
// How often a terminal's drawing of a line-mode run is renewed, and at
// most how long a progress bar waits before it is drawn again.
constexpr uint32_t kLineDrawPeriodMs = 200;
constexpr uint32_t kProgressRedrawMs = 200;
// A bar drawn in place looks this often whether the terminal was resized,
// so that a narrower window is redrawn before its wrapped lines scroll.
constexpr uint32_t kResizeLookMs = 50;
// The dialog refreshes the device information this often.
constexpr uint32_t kDialogRefreshPeriodMs = 1000;
