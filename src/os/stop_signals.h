// Requests from outside to end the program: Ctrl-C, and on Linux SIGTERM and
// SIGHUP (the terminal went away); on Windows the console's Ctrl-C,
// Ctrl-Break and close events. WatchStopSignals turns each into a call of
// `onStop` on a thread of the platform layer's own, where the callback may do
// what any thread may (take locks, wake waiters), unlike a signal handler.
#pragma once

namespace os {

// Installs the watch for the rest of the process; a second call does
// nothing. On Linux the three signals are blocked in the calling thread and
// in every thread it starts afterwards and are taken by one waiting thread:
// call it before the program starts any other thread. Returns false when
// the watch cannot be installed (the signals then end the program as
// before).
bool WatchStopSignals(void (*onStop)());

}  // namespace os
