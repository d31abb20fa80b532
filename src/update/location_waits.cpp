// The waits at a location.
#include "update/location_waits.h"

#include <vector>

#include "firmware/bootloader.h"
#include "os/last_error.h"
#include "os/thread.h"

namespace {

constexpr int kOpenAttempts = 10;
constexpr uint32_t kOpenPauseMs = 500;

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// Sleeps `ms` in short steps; false when a stop came.
bool Pause(const std::atomic<bool>* stop, uint32_t ms) {
    const uint32_t start = os::TickCountMs();
    while (os::TickCountMs() - start < ms) {
        if (Stopped(stop)) return false;
        os::SleepMs(ms < 20 ? ms : 20);
    }
    return !Stopped(stop);
}

}  // namespace

WaitEnd AwaitBootloaderAt(LineBus& bus, const std::string& location, uint32_t waitMs,
                          const std::atomic<bool>* stop, std::string& path, size_t& count) {
    const uint32_t start = os::TickCountMs();
    for (;;) {
        const std::vector<LineController> seen = bus.Look(kLocationScanAgeMs);
        if (const LineController* here = ControllerAt(seen, location)) {
            count = here->bootloaderPaths.size();
            if (count == 1) {
                path = here->bootloaderPaths.front();
                return WaitEnd::Found;
            }
            if (count > 1) return WaitEnd::Several;
        }
        if (os::TickCountMs() - start >= waitMs) return WaitEnd::TimedOut;
        if (!Pause(stop, kLocationLookPauseMs)) return WaitEnd::Stopped;
    }
}

WaitEnd OpenBootloaderAt(DownloadJob& job, const std::string& path, const std::atomic<bool>* stop,
                         std::string& error) {
    for (int attempt = 1;; ++attempt) {
        if (OpenJob(job, path.c_str()) == 1) return WaitEnd::Found;
        error = os::DescribeLastPlatformError();
        if (attempt == kOpenAttempts) return WaitEnd::TimedOut;
        if (!Pause(stop, kOpenPauseMs)) return WaitEnd::Stopped;
    }
}

WaitEnd AwaitNormalModeAt(LineBus& bus, const std::string& location, uint32_t waitMs,
                          const std::atomic<bool>* stop, LineController& controller) {
    const uint32_t start = os::TickCountMs();
    for (;;) {
        const std::vector<LineController> seen = bus.Look(kLocationScanAgeMs);
        const LineController* here = ControllerAt(seen, location);
        if (here != nullptr && here->InNormalMode() && !here->InDownloadMode()) {
            controller = *here;
            return WaitEnd::Found;
        }
        if (os::TickCountMs() - start >= waitMs) return WaitEnd::TimedOut;
        if (!Pause(stop, kLocationLookPauseMs)) return WaitEnd::Stopped;
    }
}

std::string WaitSeconds(uint32_t ms) { return std::to_string((ms + 999) / 1000) + " s"; }
