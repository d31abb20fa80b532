// Stop requests on Windows: the console control handler, which the system
// already runs on a thread of its own.
#include "os/stop_signals.h"

#include <atomic>

#include "os/win32/windows_headers.h"

namespace os {
namespace {

std::atomic<void (*)()> stopCallback{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            if (void (*callback)() = stopCallback.load()) callback();
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

bool WatchStopSignals(void (*onStop)()) {
    if (stopCallback.exchange(onStop) != nullptr) return true;
    return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

}  // namespace os
