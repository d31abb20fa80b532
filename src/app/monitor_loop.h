// The device monitor loop: the user interface's link to the device manager.
// Each cycle keeps DownloadDevicePath current through the command channels,
// drops a stale Brimlo.ini when a controller is seen in normal mode, enables
// "Update Start" exactly when an update can start, and acts once on every
// entry of the controller into download mode: with a pending `Tfw` entry it
// starts the download thread, without one it asks for a firmware file.
#pragma once

#include <cstdint>

#include "app/app_window.h"
#include "support/worker_thread.h"

// What the loop saw at its last look; all 0 when the loop starts.
struct MonitorWatches {
    int32_t controllerRange = 0;  // currentProductId lay in 256..517
    int32_t pipe = 0;             // currentProductId was 1
    int32_t downloadMode = 0;     // with a device path known, currentProductId was 16
};

// What the loop does on an entry into download mode. The defaults start the
// download thread and call AskForLocalFile; tests count instead.
struct MonitorActions {
    void (*startDownload)();
    void (*askForLocalFile)();
};
MonitorActions DefaultMonitorActions();

// The monitor WorkerThread's routine (the context is not used). Runs cycles
// until a pause or stop request of `holder`, then returns 1; without a main
// window a cycle does nothing.
int32_t MonitorLoop(WorkerThread& holder, void* context);

// One cycle after the control wait.
void MonitorCycle(MonitorWatches& watches, const MonitorActions& actions);

// One request-and-reply step: asks the service for the device path while
// none is known and a device is present, then waits up to 100 ms for a
// message in cmdIn and takes it over: StateChanged empties DownloadDevicePath
// (and after a finished update sets OverallProgress back to 0); a reply
// 4 or 7 gives DownloadDevicePath and RequestReportLength. A reply whose path
// does not fit DownloadDevicePath is ignored. Every message is acknowledged.
void PollCommandChannel();

// Sets the controller's identity (control 1004) from the shared state block
// and SelectedFileLabel into control 1020.
void ShowDeviceInfo(AppWindow& window);

// The text ShowDeviceInfo puts into control 1004.
void FormatDeviceInfo(char* text, size_t size);
