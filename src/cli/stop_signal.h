// Ctrl-C, SIGTERM and SIGHUP for the brimlo-cli commands that run until
// stopped or that must end in order: a stop raises a flag and calls the
// command's own callback, on a thread of its own (os/stop_signals.h), so
// that the callback may wake whatever waits.
#pragma once

#include <atomic>

// Installs the watch; `alsoCall` (may be null) runs on every stop request.
// Call it before the command starts any thread.
void InstallStopSignalHandlers(void (*alsoCall)() = nullptr);

// True once a stop request has arrived.
bool StopSignalled();
// The flag itself, for work that looks at it (a download job's stop).
const std::atomic<bool>& StopSignalFlag();
