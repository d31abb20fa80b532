// The stop flag behind Ctrl-C, SIGTERM and SIGHUP.
#include "stop_signal.h"

#include <atomic>

#include "os/stop_signals.h"

namespace {

std::atomic<bool> stopSignalled{false};
std::atomic<void (*)()> alsoOnStop{nullptr};

void OnStop() {
    stopSignalled = true;
    if (void (*callback)() = alsoOnStop.load()) callback();
}

}  // namespace

void InstallStopSignalHandlers(void (*alsoCall)()) {
    alsoOnStop = alsoCall;
    os::WatchStopSignals(OnStop);
}

bool StopSignalled() { return stopSignalled.load(); }

const std::atomic<bool>& StopSignalFlag() { return stopSignalled; }
