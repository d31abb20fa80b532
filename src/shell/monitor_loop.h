// The device monitor loop: the user interface's link to the device manager.
// Each cycle keeps DownloadDevicePath current through the command channels,
// drops a stale Brimlo.ini when the pending update's controller is seen in
// normal mode, enables "Update Start" exactly when an update can start, and
// acts once on every entry of the controller into download mode: with a
// pending `Tfw` entry it starts the download thread, without one it asks
// for a firmware file; the controller's identity is shown as the button is
// enabled. An entry that names its controller's `Location`
// follows that controller alone, whichever is the manager's current device:
// it goes stale when the controller there comes into normal mode and is
// taken up when its bootloader comes onto the bus. An entry without one
// follows the current device.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "shell/app_window.h"
#include "devman/shared_device_state.h"
#include "support/worker_thread.h"

// What the loop saw at its last look; all 0 when the loop starts.
struct MonitorWatches {
    int32_t controllerRange = 0;  // currentProductId lay in 256..517
    int32_t pipe = 0;             // currentProductId was 1
    int32_t downloadMode = 0;     // with a device path known, currentProductId was 16
    // The request this loop posted and has not had the answer to: a reply
    // is taken only for it. 0 when none.
    uint16_t outstandingRequest = 0;
    bool foreignPathLogged = false;  // a reply naming a device the scan did not list was logged
    // Where the listing showed controllers in normal mode and bootloaders.
    std::set<std::string> normalModeAt;
    std::set<std::string> bootloaderAt;
    // Where the loop took up a pending update, while a bootloader stays there.
    std::string takenUpAt;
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
// window a cycle does nothing. A pause or stop request of `holder` also ends
// the cycle's wait on cmdIn at once.
int32_t MonitorLoop(WorkerThread& holder, void* context);

// One cycle after the control wait. With `holder`, a pause or stop request of
// it ends the wait on cmdIn and the cycle at once, with nothing read.
void MonitorCycle(MonitorWatches& watches, const MonitorActions& actions, WorkerThread* holder = nullptr);

// One request-and-reply step: asks the service for the device path while
// none is known and a device is present, then waits up to 100 ms for a
// message in cmdIn (with `holder`, a pause or stop request of it ends that
// wait, and the step returns false with nothing read; otherwise it returns
// true) and takes it over: StateChanged empties DownloadDevicePath
// (and after a finished update sets OverallProgress back to 0); a reply
// 4 or 7 gives DownloadDevicePath and RequestReportLength.
//
// cmdIn is writable by every process, so a reply is taken only while this
// loop has a request of that code outstanding, and what it gives is the path
// this process's own manager gives for that request (the current device, or
// the command interface) with the report length the manager's scan listed:
// the reply's own text and value decide nothing. Other replies are ignored;
// one that names a device the scan did not list at all is told once in the
// status log. Every message is acknowledged. Since another process may
// overwrite a StateChanged before it is read, each cycle also drops a known
// path that is no longer the manager's own answer, as a StateChanged would.
bool PollCommandChannel(MonitorWatches& watches, WorkerThread* holder = nullptr);

// The status line of an ignored reply that named a device this process
// did not find.
constexpr const char* kStatusForeignReply = " Ignored a reply that named a device this program did not find.\r\n";

// Sets the controller's identity (control 1004) from the shared state block
// and SelectedFileLabel into control 1020.
void ShowDeviceInfo(AppWindow& window);

// The identity alone (control 1004). The loop sets it as it enables "Update
// Start", so that the button never stands beside an older text until the
// dialog's next refresh.
void ShowDeviceIdentity(AppWindow& window);

// The text ShowDeviceInfo puts into control 1004.
void FormatDeviceInfo(char* text, size_t size);

// That text for a device of `productId` whose identity texts are those of
// `state`: " No Touchscreen.", " Download mode is activated", or the three
// identity lines.
std::string DeviceInfoText(int32_t productId, const SharedDeviceState& state);
