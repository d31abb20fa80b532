// The device monitor loop, its command-channel step and the device
// information text.
#include "shell/monitor_loop.h"

#include "update/controller_places.h"
#include "shell/device_link.h"
#include "shell/settings_file.h"
#include "shell/shell_state.h"
#include "shell/status_log.h"
#include "shell/update_control.h"
#include "devman/tv_device.h"
#include "os/thread.h"
#include "os/wait.h"
#include "update/waits.h"
#include "support/timeline.h"

DeviceManagerLink DeviceManager;

namespace {

// The stale rule: the pending update's controller seen in normal mode ends
// it.
void DropStaleUpdate() {
    std::string reason;
    if (!DeleteSettingsFile(reason)) AppendStatus((" Fail to delete the settings file " + reason + "\r\n").c_str());
}

// A reply of the code this loop asked for. The path it takes is the one this
// process's own manager gives for that request, never the reply's text: any
// process may write cmdIn, and a flood of forged replies must neither choose
// the device file nor keep the real answer from arriving. (The manager of
// another process that answered scans the same devices and names the same
// path.)
void TakeReply(MonitorWatches& watches, uint16_t code) {
    const PublishedDevice* own = DeviceManager.published;
    if (own == nullptr) return;
    const std::string answer = own->AnswerTo(code);
    ListedInterface listed;
    if (answer.empty() || !own->Lists(answer, &listed)) return;
    RequestReportLength = listed.inputReportLength;
    DownloadDevicePath.Set(answer);
    watches.outstandingRequest = 0;
}

// Tells once that a reply named a device this process's scan never listed.
void NoteForeignPath(MonitorWatches& watches, const char* path) {
    if (watches.foreignPathLogged || DeviceManager.published == nullptr || DeviceManager.published->Lists(path))
        return;
    watches.foreignPathLogged = true;
    AppendStatus(kStatusForeignReply);
}

// What a StateChanged does: the path goes, and after a finished update the
// bar goes back to idle.
void ForgetDevicePath() {
    DownloadDevicePath.Clear();
    if (UpdateFinished == 1) {
        OverallProgress = kProgressIdle;
        UpdateFinished = 0;
    }
}

// The path the manager gives now for the request this loop would post.
std::string ExpectedDevicePath() {
    const int32_t productId = CurrentProductId();
    if (productId == 0 || DeviceManager.published == nullptr) return {};
    const bool commandInterface =
        productId != kBootloaderProductId && (CurrentDeviceFlags() & kDeviceFlagHidCurrent) != 0;
    return DeviceManager.published->AnswerTo(commandInterface ? kRequestFindProductInterface
                                                              : kRequestGetCurrentDevice);
}

// The rules of an entry that names its controller's location, from this
// process's own listing: it is stale once a controller there comes into
// normal mode, and is taken up once a bootloader there comes onto the bus
// (the request's answer, or an update cut off in an earlier run).
// Controllers elsewhere change nothing. Every cycle keeps the locations it
// saw, so that each arrival counts once.
void FollowPendingLocation(MonitorWatches& watches, const MonitorActions& actions) {
    if (DeviceManager.published == nullptr) return;
    LocationSighting seen = SightLocations(*DeviceManager.published);
    const PendingUpdate pending = ReadPendingUpdate();
    const std::string& location = pending.location;
    const bool cameNormal = seen.normalMode.count(location) != 0 && watches.normalModeAt.count(location) == 0;
    const bool cameBootloader = seen.bootloader.count(location) != 0 && watches.bootloaderAt.count(location) == 0;
    watches.normalModeAt = std::move(seen.normalMode);
    watches.bootloaderAt = std::move(seen.bootloader);
    if (watches.bootloaderAt.count(watches.takenUpAt) == 0) watches.takenUpAt.clear();
    if (location.empty()) return;
    if (cameNormal) {
        DropStaleUpdate();
        return;
    }
    if (!cameBootloader) return;
    NoteDownloadModeEntered();
    if (pending.firmware.empty()) return;
    SelectedFirmwarePath.Set(pending.firmware);
    DownloadLocation.Set(location);
    watches.takenUpAt = location;
    actions.startDownload();
}

// The pending entry names the location of its controller.
bool PendingEntryIsLocated() { return !ReadPendingUpdate().location.empty(); }

// An entry that names no location: a controller found in normal mode as
// the current device makes it stale.
void FollowCurrentDeviceForUnlocatedEntry(MonitorWatches& watches) {
    const int32_t inRange = IsControllerProductId(CurrentProductId()) ? 1 : 0;
    if (inRange != watches.controllerRange) {
        if (watches.controllerRange == 0 && (CurrentDeviceFlags() & kDeviceFlagHidCurrent) != 0 &&
            !PendingEntryIsLocated())
            DropStaleUpdate();
        watches.controllerRange = inRange;
    }
    const int32_t isPipe = CurrentProductId() == kPipeProductId ? 1 : 0;
    if (isPipe != watches.pipe) {
        if (watches.pipe == 0 && isPipe == 1 && !PendingEntryIsLocated()) DropStaleUpdate();
        watches.pipe = isPipe;
    }
}

// The current device just entered download mode with a known path: take up
// a pending update, or ask for a file (this thread waits for the answer). An
// entry that names a location is FollowPendingLocation's: taken up there
// alone, a bootloader elsewhere left as it is, and one it took up at this
// device's location not acted on again (the path may be learnt only after
// that download has ended).
void ActOnDownloadModeEntry(MonitorWatches& watches, const MonitorActions& actions) {
    const std::string here =
        DeviceManager.published != nullptr ? LocationOf(*DeviceManager.published, DownloadDevicePath.Get()) : "";
    if (!here.empty() && here == watches.takenUpAt) return;
    const PendingUpdate pending = ReadPendingUpdate();
    if (!pending.location.empty() && !pending.firmware.empty()) return;
    NoteDownloadModeEntered();
    SelectedFirmwarePath.Set(pending.firmware);
    DownloadLocation.Set(pending.location);
    if (!pending.firmware.empty())
        actions.startDownload();
    else
        actions.askForLocalFile();
}

}  // namespace

MonitorActions DefaultMonitorActions() { return MonitorActions{StartDownloadThread, AskForLocalFile}; }

int32_t MonitorLoop(WorkerThread& holder, void*) {
    MonitorWatches watches;
    const MonitorActions actions = DefaultMonitorActions();
    for (;;) {
        if (holder.WaitForControl(1)) return 1;
        MonitorCycle(watches, actions, &holder);
    }
}

void MonitorCycle(MonitorWatches& watches, const MonitorActions& actions, WorkerThread* holder) {
    AppWindow* window = MainWindow();
    if (window == nullptr) {
        // The loop starts before the window; do not spin while it waits.
        os::SleepMs(kWindowLookMs);
        return;
    }
    if (!PollCommandChannel(watches, holder)) return;
    // Another process may overwrite cmdIn before a StateChanged is read: a
    // path that is no longer the manager's own answer goes as if one had come.
    const std::string known = DownloadDevicePath.Get();
    if (!known.empty() && known != ExpectedDevicePath()) ForgetDevicePath();

    // Before the button: an update taken up here is running before a front
    // end could press for another.
    FollowPendingLocation(watches, actions);
    FollowCurrentDeviceForUnlocatedEntry(watches);

    const bool canStart = !DownloadDevicePath.Empty() && OverallProgress == kProgressIdle &&
                          (UseInternet == 1 || UseLocalFile == 1);
    if (window->IsControlEnabled(kUpdateStartButton) != canStart) {
        // The controller that the button would update is shown with the
        // button, not only at the dialog's next refresh.
        if (canStart) ShowDeviceIdentity(*window);
        window->EnableControl(kUpdateStartButton, canStart);
    }

    if (CurrentProductId() == 0) watches.downloadMode = 0;
    if (CurrentProductId() != kBootloaderProductId) EndDownloadModeWaitIfOverdue();
    if (DownloadDevicePath.Empty()) return;
    const int32_t inDownloadMode = CurrentProductId() == kBootloaderProductId ? 1 : 0;
    if (inDownloadMode == watches.downloadMode) return;
    watches.downloadMode = inDownloadMode;
    if (inDownloadMode == 0) return;

    ActOnDownloadModeEntry(watches, actions);
}

bool PollCommandChannel(MonitorWatches& watches, WorkerThread* holder) {
    if (DeviceManager.cmdOut == nullptr || DeviceManager.cmdIn == nullptr) return true;
    const int32_t productId = CurrentProductId();
    if (DownloadDevicePath.Empty() && productId != 0) {
        const bool commandInterface =
            productId != kBootloaderProductId && (CurrentDeviceFlags() & kDeviceFlagHidCurrent) != 0;
        const uint16_t code = commandInterface ? kRequestFindProductInterface : kRequestGetCurrentDevice;
        if (PostRequest(DeviceManager.deviceMutex, *DeviceManager.cmdOut, code, 0, commandInterface ? 1 : 0))
            watches.outstandingRequest = code;
    }

    os::NativeHandle event = DeviceManager.cmdIn->event;
    if (event == nullptr) return true;
    if (holder != nullptr) {
        const WorkerThread::ControlOrOther woken = holder->WaitForControlOr(event, kMessageWaitMs);
        if (woken == WorkerThread::ControlOrOther::Control) return false;
        if (woken == WorkerThread::ControlOrOther::TimedOut) return true;
    } else if (!os::WaitForAnyHandle(&event, 1, kMessageWaitMs).IsSignalled()) {
        return true;
    }

    DeviceLock lock(DeviceManager.deviceMutex);
    if (!lock.Held()) return true;
    CommandChannel* channel = DeviceManager.cmdIn->Channel();
    char path[kDevicePathSize];
    const ReplyRead reply = ReadReply(*channel, path, sizeof path);
    MarkTimeline(TimelineMark::MonitorTookMessage, reply.code);
    if (reply.code == kNotifyStateChanged) {
        ForgetDevicePath();
    } else if (reply.code == kRequestFindProductInterface || reply.code == kRequestGetCurrentDevice) {
        NoteForeignPath(watches, path);
        if (reply.code == watches.outstandingRequest && reply.pathFits) TakeReply(watches, reply.code);
    }
    Acknowledge(DeviceManager.deviceMutex, *DeviceManager.cmdIn);
    return true;
}

std::string DeviceInfoText(int32_t productId, const SharedDeviceState& state) {
    if (productId == kBootloaderProductId) return " Download mode is activated";
    if (productId == 0) return " No Touchscreen.";
    // Shown only: the texts of the block, which another process may have
    // changed or left without their zeros.
    return " Manufacture : " + ReadSharedText(state.manufacturer) + "\r\n Product : " +
           ReadSharedText(state.product) + "\r\n Version : " + ReadSharedText(state.version);
}

void FormatDeviceInfo(char* text, size_t size) {
    const int32_t productId = CurrentProductId();
    const std::string info = DeviceManager.sharedState != nullptr
                                 ? DeviceInfoText(productId, *DeviceManager.sharedState)
                                 : std::string(" No Touchscreen.");
    CopyShellText(text, size, info);
}

void ShowDeviceIdentity(AppWindow& window) {
    char text[1024];
    FormatDeviceInfo(text, sizeof text);
    window.SetControlText(kDeviceInfoText, text);
}

void ShowDeviceInfo(AppWindow& window) {
    ShowDeviceIdentity(window);
    window.SetControlText(kFileLabel, SelectedFileLabel.Get().c_str());
}
