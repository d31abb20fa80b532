// The device monitor loop, its command-channel step and the device
// information text.
#include "app/monitor_loop.h"

#include <cstdio>

#include "app/device_link.h"
#include "app/settings_file.h"
#include "app/shell_state.h"
#include "app/update_control.h"
#include "devman/tv_device.h"
#include "os/thread.h"
#include "os/wait.h"

DeviceManagerLink DeviceManager;

namespace {

bool InControllerRange(int32_t productId) {
    return productId >= kFirstControllerProductId && productId <= kLastControllerProductId;
}

}  // namespace

MonitorActions DefaultMonitorActions() { return MonitorActions{StartDownloadThread, AskForLocalFile}; }

int32_t MonitorLoop(WorkerThread& holder, void*) {
    MonitorWatches watches;
    const MonitorActions actions = DefaultMonitorActions();
    for (;;) {
        if (holder.WaitForControl(1)) return 1;
        MonitorCycle(watches, actions);
    }
}

void MonitorCycle(MonitorWatches& watches, const MonitorActions& actions) {
    AppWindow* window = MainWindow();
    if (window == nullptr) {
        // The loop starts before the window; do not spin while it waits.
        os::SleepMs(10);
        return;
    }
    PollCommandChannel();

    // A controller found in normal mode makes any pending update stale.
    const int32_t inRange = InControllerRange(CurrentProductId()) ? 1 : 0;
    if (inRange != watches.controllerRange) {
        if (watches.controllerRange == 0 && (CurrentDeviceFlags() & kDeviceFlagHidCurrent) != 0)
            DeleteSettingsFile();
        watches.controllerRange = InControllerRange(CurrentProductId()) ? 1 : 0;
    }
    const int32_t isPipe = CurrentProductId() == kPipeProductId ? 1 : 0;
    if (isPipe != watches.pipe) {
        if (watches.pipe == 0 && CurrentProductId() == kPipeProductId) DeleteSettingsFile();
        watches.pipe = CurrentProductId() == kPipeProductId ? 1 : 0;
    }

    const bool canStart = DownloadDevicePath[0] != '\0' && OverallProgress == kProgressIdle &&
                          (UseInternet == 1 || UseLocalFile == 1);
    if (window->IsControlEnabled(kUpdateStartButton) != canStart) window->EnableControl(kUpdateStartButton, canStart);

    if (CurrentProductId() == 0) watches.downloadMode = 0;
    if (DownloadDevicePath[0] == '\0') return;
    const int32_t inDownloadMode = CurrentProductId() == kBootloaderProductId ? 1 : 0;
    if (inDownloadMode == watches.downloadMode) return;
    watches.downloadMode = inDownloadMode;
    if (inDownloadMode == 0) return;

    // Just entered download mode with a known path: take up a pending update,
    // or ask for a file (this thread waits for the answer).
    if (ReadPendingFirmware())
        actions.startDownload();
    else
        actions.askForLocalFile();
}

void PollCommandChannel() {
    if (DeviceManager.cmdOut == nullptr || DeviceManager.cmdIn == nullptr) return;
    const int32_t productId = CurrentProductId();
    if (DownloadDevicePath[0] == '\0' && productId != 0) {
        const bool commandInterface =
            productId != kBootloaderProductId && (CurrentDeviceFlags() & kDeviceFlagHidCurrent) != 0;
        if (commandInterface)
            PostRequest(DeviceManager.deviceMutex, *DeviceManager.cmdOut, kRequestFindProductInterface, 0, 1);
        else
            PostRequest(DeviceManager.deviceMutex, *DeviceManager.cmdOut, kRequestGetCurrentDevice, 0, 0);
    }

    os::NativeHandle event = DeviceManager.cmdIn->event;
    if (event == nullptr || os::WaitForAnyHandle(&event, 1, 100) != 0) return;

    DeviceLock lock(DeviceManager.deviceMutex);
    CommandChannel* channel = DeviceManager.cmdIn->Channel();
    char path[kDevicePathSize];
    const ReplyRead reply = ReadReply(*channel, path, sizeof path);
    if (reply.code == kNotifyStateChanged) {
        DownloadDevicePath[0] = '\0';
        if (UpdateFinished == 1) {
            OverallProgress = kProgressIdle;
            UpdateFinished = 0;
        }
    } else if (reply.code == kRequestFindProductInterface || reply.code == kRequestGetCurrentDevice) {
        if (reply.pathFits) {
            RequestReportLength = reply.value;
            CopyShellText(DownloadDevicePath, path);
        }
    }
    Acknowledge(DeviceManager.deviceMutex, *DeviceManager.cmdIn);
}

void FormatDeviceInfo(char* text, size_t size) {
    const int32_t productId = CurrentProductId();
    if (productId == kBootloaderProductId) {
        std::snprintf(text, size, " Download mode is activated");
    } else if (productId != 0 && DeviceManager.sharedState != nullptr) {
        // Another process may have left the texts without their zeros.
        const SharedDeviceState& state = *DeviceManager.sharedState;
        std::snprintf(text, size, " Manufacture : %.*s\r\n Product : %.*s\r\n Version : %.*s",
                      static_cast<int>(BoundedTextLength(state.manufacturer, kManufacturerSize)), state.manufacturer,
                      static_cast<int>(BoundedTextLength(state.product, kProductSize)), state.product,
                      static_cast<int>(BoundedTextLength(state.version, kVersionSize)), state.version);
    } else {
        std::snprintf(text, size, " No Touchscreen.");
    }
}

void ShowDeviceInfo(AppWindow& window) {
    char text[1024];
    FormatDeviceInfo(text, sizeof text);
    window.SetControlText(kDeviceInfoText, text);
    window.SetControlText(kFileLabel, SelectedFileLabel);
}
