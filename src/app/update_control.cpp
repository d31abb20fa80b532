// The update control: the start handler, the file choice, the preparation
// thread with its download-mode requests, and the download thread.
#include "app/update_control.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/device_link.h"
#include "app/internet_update.h"
#include "app/settings_file.h"
#include "app/shell_state.h"
#include "app/status_log.h"
#include "devman/command_report.h"
#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "os/device_file.h"
#include "os/thread.h"
#include "support/oc_hand.h"

namespace {

constexpr uint32_t kRequestWriteTimeoutMs = 1000;

bool FileExists(const char* path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

// " NAME" from the part of the path after its last separator; a path without
// one leaves the label as it was.
void RefreshFileLabel() {
    if (SelectedFirmwarePath[0] == '\0') {
        SelectedFileLabel[0] = '\0';
        return;
    }
    const char* separator = std::strrchr(SelectedFirmwarePath, '\\');
    const char* slash = std::strrchr(SelectedFirmwarePath, '/');
    if (slash != nullptr && (separator == nullptr || slash > separator)) separator = slash;
    if (separator == nullptr) return;
    SelectedFileLabel[0] = ' ';
    CopyShellText(SelectedFileLabel + 1, sizeof SelectedFileLabel - 1, separator + 1);
}

std::atomic<int32_t> runningUpdateThreads{0};

// Runs the routine `argument` points to and counts it while it runs.
uint32_t RunCounted(void* argument) {
    const uint32_t result = (*static_cast<const os::ThreadRoutine*>(argument))(nullptr);
    --runningUpdateThreads;
    return result;
}

void StartDetached(const os::ThreadRoutine& routine) {
    ++runningUpdateThreads;
    OCHand_CloseHandle thread{nullptr};
    thread.Reset(os::StartThread(RunCounted, const_cast<os::ThreadRoutine*>(&routine)));
    if (thread.IsEmpty()) --runningUpdateThreads;
}

constexpr os::ThreadRoutine kPrepareRoutine = PrepareUpdateThread;
constexpr os::ThreadRoutine kDownloadRoutine = DownloadThread;

// Writes `size` bytes to DownloadDevicePath in one synchronous write. Returns
// false when the path does not open; the write's own outcome is not looked
// at, since a controller that takes the request may leave the bus at once.
bool WriteToDownloadDevice(const void* bytes, uint32_t size) {
    OCHand_CloseHandle file{os::InvalidHandle()};
    file.Reset(os::OpenDeviceFile(DownloadDevicePath, os::DeviceAccess::Write));
    if (file.IsEmpty()) return false;
    os::WriteDeviceFile(file.value, bytes, size, kRequestWriteTimeoutMs);
    return true;
}

// The bootloader steps of one download, on an opened job. Returns whether
// the reset went to a verified device.
bool RunBootloader(DownloadJob& job) {
    OverallProgress = kProgressBootloader;
    AppendStatus(kStatusDownloadStart);
    QueryDevice(job);
    OverallProgress = kProgressProgramming;
    AppendStatus(kStatusUpdating);
    ProgramDevice(job);
    OverallProgress = kProgressVerifying;
    AppendStatus(kStatusVerifying);
    VerifyDevice(job);
    return ResetDevice(job) != 0;
}

}  // namespace

void OnUpdateStart(AppWindow& window) {
    OverallProgress = kProgressIdle;
    window.EnableControl(kUpdateStartButton, false);
    window.EnableControl(kInternetRadio, false);
    window.EnableControl(kLocalFileRadio, false);
    window.EnableControl(kClearButton, false);

    if (SelectedFirmwarePath[0] != '\0') {
        // The same file again: no new log, no question.
        if (FileExists(SelectedFirmwarePath)) {
            StartPrepareThread();
            return;
        }
        // The stale path stays as the dialog's initial name.
        SelectedFileLabel[0] = '\0';
    }
    ClearStatus();
    AppendStatus(kStatusUpdateStart);
    OverallProgress = kProgressStarted;
    if (UseInternet == 1 && UseLocalFile == 0) {
        StartInternetUpdate();
    } else if (SelectFirmwareFile(window, SelectedFirmwarePath, sizeof SelectedFirmwarePath) == 1) {
        StartPrepareThread();
    }
    RefreshFileLabel();
}

int32_t SelectFirmwareFile(AppWindow& window, char* path, size_t size) {
    AppendStatus(kStatusSelectFile);
    OverallProgress = kProgressAskingForFile;
    if (window.AskForFirmwareFile(path, size)) {
        OverallProgress = kProgressFileChosen;
        return 1;
    }
    if (size != 0) path[0] = '\0';
    OverallProgress = kProgressIdle;
    AppendStatus(kStatusCancelled);
    window.EnableControl(kUpdateStartButton, true);
    return 0;
}

void AskForLocalFile() {
    AppWindow* window = MainWindow();
    if (window == nullptr) return;
    if (SelectFirmwareFile(*window, SelectedFirmwarePath, sizeof SelectedFirmwarePath) == 1) StartPrepareThread();
    RefreshFileLabel();
}

uint32_t PrepareUpdateThread(void*) {
    DownloadJob job;
    if (ParseFirmwareFile(SelectedFirmwarePath, job) != 1) {
        CloseJob(job);
        ReportFailure(kStatusFileRefused);
        return 0;
    }
    AppendStatus(kStatusReady);
    WritePendingFirmware();
    OverallProgress = kProgressFileChecked;

    const int32_t productId = CurrentProductId();
    int32_t sent;
    if (productId == kBootloaderProductId) {
        OverallProgress = kProgressDownloadMode;
        StartDownloadThread();
        OverallProgress = kProgressDownloadMode;
        CloseJob(job);
        return 1;
    } else if ((CurrentDeviceFlags() & kDeviceFlagHidCurrent) != 0) {
        if ((CurrentSettings() & (kSettingFeature1Held | kSettingFeature2Held)) != 0) {
            ReportFailure(kStatusLedTest);
            CloseJob(job);
            return 0;
        }
        sent = RequestDownloadModeHid();
    } else if (productId == kPipeProductId) {
        sent = RequestDownloadModePipe();
    } else if (productId == 0) {
        ReportFailure(kStatusNoTouchscreen);
        CloseJob(job);
        return 0;
    } else {
        OverallProgress = kProgressDownloadMode;
        CloseJob(job);
        return 1;
    }
    CloseJob(job);
    if (sent == 0) {
        ReportFailure(kStatusFailed);
        return 0;
    }
    OverallProgress = kProgressDownloadMode;
    return 1;
}

int32_t RequestDownloadModePipe() {
    AppendStatus(kStatusRequestReady);
    const bool expected = CurrentProductId() == kPipeProductId;
    if (!WriteToDownloadDevice(kPipeDownloadModeRequest.data(), kPipeDownloadModeRequest.size())) return 0;
    return expected ? 1 : 0;
}

int32_t RequestDownloadModeHid() {
    AppendStatus(kStatusRequestReady);
    const bool expected = (CurrentDeviceFlags() & kDeviceFlagHidCurrent) != 0;
    // The request fills one whole report of the device's own length.
    OCVect<char> report;
    const uint32_t length = static_cast<uint16_t>(RequestReportLength.load());
    if (AssembleCommandReport(report, length, CommandCode::DownloadMode, &kDownloadModeValue, 1) != 1) return 0;
    if (!WriteToDownloadDevice(report.data, report.count)) return 0;
    return expected ? 1 : 0;
}

uint32_t DownloadThread(void*) {
    DownloadJob job;
    int32_t looks = 0;
    while (CurrentProductId() != kBootloaderProductId && looks++ < kDownloadModeLooks) os::SleepMs(10);
    if (CurrentProductId() != kBootloaderProductId) {
        ReportFailure(kStatusNoTouchscreen);
        return 0;
    }

    int32_t attempts = 1;
    while (OpenJob(job, DownloadDevicePath) != 1) {
        AppendStatus(kStatusOpenFailed);
        if (attempts++ == kBootloaderOpenAttempts) {
            ReportFailure(kStatusFailed);
            return 0;
        }
        os::SleepMs(1000);
    }
    if (ParseFirmwareFile(SelectedFirmwarePath, job) != 1) {
        CloseJob(job);
        ReportFailure(kStatusFileRefused);
        return 0;
    }

    if (RunBootloader(job)) {
        AppendStatus(kStatusSuccess);
        DeleteSettingsFile();
        OverallProgress = kProgressSucceeded;
    } else {
        AppendStatus(kStatusFailed);
    }
    if (AppWindow* window = MainWindow()) window->EnableControl(kClearButton, SelectedFirmwarePath[0] != '\0');
    UpdateFinished = 1;
    CloseJob(job);
    return 0;
}

void StartPrepareThread() { StartDetached(kPrepareRoutine); }

void StartDownloadThread() { StartDetached(kDownloadRoutine); }

int32_t RunningUpdateThreads() { return runningUpdateThreads.load(); }
