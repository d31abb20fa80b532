// The shell's process-wide values, the main window pointer and the progress
// value's report to it.
#include "shell/shell_state.h"

#include <cstring>

#include "shell/app_window.h"
#include "support/timeline.h"

ShellPath SettingsFilePath;
ShellPath SelectedFirmwarePath;
ShellPath SelectedFileLabel;
ProgressValue OverallProgress;
std::atomic<int32_t> UseInternet{0};
std::atomic<int32_t> UseLocalFile{0};
ShellText<kDevicePathSize> DownloadDevicePath;
ShellText<kDevicePathSize> DownloadLocation;
std::atomic<int32_t> RequestReportLength{0};
std::atomic<int32_t> UpdateFinished{0};

namespace {
std::atomic<AppWindow*> mainWindow{nullptr};
}  // namespace

AppWindow* MainWindow() { return mainWindow.load(); }

void SetMainWindow(AppWindow* window) { mainWindow.store(window); }

void CopyShellText(char* buffer, size_t size, std::string_view text) {
    if (size == 0) return;
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

ProgressValue& ProgressValue::operator=(int32_t percent) {
    value.store(percent);
    MarkTimeline(TimelineMark::Progress, static_cast<uint32_t>(percent));
    if (AppWindow* window = MainWindow()) window->ShowProgress(percent);
    return *this;
}
