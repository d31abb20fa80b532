// The process-wide values of the application shell. Several threads read
// and write them (the user interface, the monitor, the update and FTP
// threads): each text is a ShellText, written and read whole under a lock of
// its own, and each number is atomic.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/progress.h"

constexpr size_t kShellPathSize = 1024;
constexpr size_t kDevicePathSize = 512;

// A text of at most N - 1 bytes; a longer one is cut to fit.
template <size_t N>
class ShellText {
public:
    static constexpr size_t kCapacity = N;

    void Set(std::string_view text) {
        std::lock_guard guard(lock_);
        text_.assign(text.substr(0, std::min(text.size(), N - 1)));
    }
    void Clear() { Set({}); }
    std::string Get() const {
        std::lock_guard guard(lock_);
        return text_;
    }
    bool Empty() const {
        std::lock_guard guard(lock_);
        return text_.empty();
    }
    // Whether the text fits without being cut.
    static bool Fits(std::string_view text) { return text.size() < N; }

private:
    mutable std::mutex lock_;
    std::string text_;
};

using ShellPath = ShellText<kShellPathSize>;

extern ShellPath SettingsFilePath;      // Brimlo.ini; empty until built
extern ShellPath SelectedFirmwarePath;  // firmware file of the update; empty = none
extern ShellPath SelectedFileLabel;     // a blank and the file-name part, or empty
extern ProgressValue OverallProgress;   // percent, 0 = idle
extern std::atomic<int32_t> UseInternet;   // 0 or 1: the internet source is chosen
extern std::atomic<int32_t> UseLocalFile;  // 0 or 1: the local-file source is chosen

// The device interface the update talks to (the controller's command
// interface in normal mode, the bootloader in download mode); empty when
// none. Only the monitor loop sets it, and only to a path that this
// process's own device manager listed.
extern ShellText<kDevicePathSize> DownloadDevicePath;
// Where the controller of the next download thread is plugged in (the
// pending entry's location), set by whoever starts that thread; empty: the
// manager's current device, for an entry that names no location.
extern ShellText<kDevicePathSize> DownloadLocation;
extern std::atomic<int32_t> RequestReportLength;  // report length that came with DownloadDevicePath
extern std::atomic<int32_t> UpdateFinished;       // 1 once a download thread has ended

// Copies `text` into a buffer of `size` bytes, cut to fit and NUL-terminated.
void CopyShellText(char* buffer, size_t size, std::string_view text);
