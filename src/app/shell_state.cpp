// The shell's process-wide values, the main window pointer and the progress
// value's report to it.
#include "app/shell_state.h"

#include <cstring>

#include "app/app_window.h"

char SettingsFilePath[kShellPathSize] = {};
char SelectedFirmwarePath[kShellPathSize] = {};
char SelectedFileLabel[kShellPathSize] = {};
ProgressValue OverallProgress;
std::atomic<int32_t> UseInternet{0};
std::atomic<int32_t> UseLocalFile{0};
char DownloadDevicePath[kDevicePathSize] = {};
std::atomic<int32_t> RequestReportLength{0};
std::atomic<int32_t> UpdateFinished{0};

namespace {
std::atomic<AppWindow*> mainWindow{nullptr};
}  // namespace

AppWindow* MainWindow() { return mainWindow.load(); }

void SetMainWindow(AppWindow* window) { mainWindow.store(window); }

ProgressValue& ProgressValue::operator=(int32_t percent) {
    value.store(percent);
    if (AppWindow* window = MainWindow()) window->ShowProgress(percent);
    return *this;
}

void CopyShellText(char* buffer, size_t size, const char* text) {
    if (size == 0) return;
    const size_t length = text == nullptr ? 0 : strnlen(text, size - 1);
    std::memmove(buffer, text == nullptr ? "" : text, length);
    buffer[length] = '\0';
}
