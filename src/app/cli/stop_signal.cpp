// The stop flag behind Ctrl-C and SIGTERM.
#include "stop_signal.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stopSignalled = 0;

void OnStopSignal(int) { stopSignalled = 1; }

}  // namespace

void InstallStopSignalHandlers() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

bool StopSignalled() { return stopSignalled != 0; }
