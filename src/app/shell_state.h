// The process-wide values of the application shell. The text buffers are
// written whole by one step of one flow at a time; the numbers are atomic so
// that any thread may read them at any moment.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/progress.h"

constexpr size_t kShellPathSize = 1024;
constexpr size_t kDevicePathSize = 512;

extern char SettingsFilePath[kShellPathSize];      // Brimlo.ini; empty until built
extern char SelectedFirmwarePath[kShellPathSize];  // firmware file of the update; empty = none
extern char SelectedFileLabel[kShellPathSize];     // a blank and the file-name part, or empty
extern ProgressValue OverallProgress;              // percent, 0 = idle
extern std::atomic<int32_t> UseInternet;           // 0 or 1: the internet source is chosen
extern std::atomic<int32_t> UseLocalFile;          // 0 or 1: the local-file source is chosen

// The device interface the update talks to (the controller's command
// interface in normal mode, the bootloader in download mode); empty when none.
extern char DownloadDevicePath[kDevicePathSize];
extern std::atomic<int32_t> RequestReportLength;  // report length that came with DownloadDevicePath
extern std::atomic<int32_t> UpdateFinished;       // 1 once a download thread has ended

// Copies `text` into a shell buffer, cut to fit and NUL-terminated.
void CopyShellText(char* buffer, size_t size, const char* text);
template <size_t N>
void CopyShellText(char (&buffer)[N], const char* text) {
    CopyShellText(buffer, N, text);
}
