// Stop signals on Linux: blocked everywhere and taken by a thread that
// waits for them with sigwait.
#include "os/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace os {
namespace {

std::atomic<bool> watching{false};

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

bool WatchStopSignals(void (*onStop)()) {
    if (watching.exchange(true)) return true;
    const sigset_t set = StopSignalSet();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        watching = false;
        return false;
    }
    std::thread([set, onStop] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0) onStop();
        }
    }).detach();
    return true;
}

}  // namespace os
