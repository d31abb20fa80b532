// The waits of a conversation with one controller at its location, on line
// mode's scans (update/line_scan.h): for its bootloader once it was asked
// into download mode, for the bootloader to open, and for the controller to
// come back in normal mode after its reset. The location alone is followed:
// another controller of the same model elsewhere on the bus is never taken.
// Each wait is bounded and ends early once a stop is raised.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "firmware/download_job.h"
#include "update/line_scan.h"

enum class WaitEnd : uint8_t {
    Found,
    TimedOut,
    Stopped,
    Several,  // AwaitBootloaderAt: the location shows more than one bootloader
};

// How old a shared scan may be for a waiting thread, and how long it pauses
// between its looks.
constexpr uint32_t kLocationScanAgeMs = 100;
constexpr uint32_t kLocationLookPauseMs = 50;

// Waits up to `waitMs` for the location to show exactly one bootloader;
// Found with `path` set, Several with `count` the number it shows (none is
// taken), TimedOut or Stopped (`stop` may be null).
WaitEnd AwaitBootloaderAt(LineBus& bus, const std::string& location, uint32_t waitMs,
                          const std::atomic<bool>* stop, std::string& path, size_t& count);

// Opens the job on the bootloader at `path` (OpenJob), trying again a few
// times half a second apart since a bootloader just listed may not open at
// once (a driver still binding it). Found once open; TimedOut after the
// last try failed, with the system's reason for it in `error`; Stopped.
WaitEnd OpenBootloaderAt(DownloadJob& job, const std::string& path, const std::atomic<bool>* stop,
                         std::string& error);

// Waits up to `waitMs` for the location to show the controller in normal
// mode and no bootloader; Found with `controller` set as the scan listed
// it, TimedOut or Stopped.
WaitEnd AwaitNormalModeAt(LineBus& bus, const std::string& location, uint32_t waitMs,
                          const std::atomic<bool>* stop, LineController& controller);

// "15 s": milliseconds as whole seconds, rounded up, for a message.
std::string WaitSeconds(uint32_t ms);
