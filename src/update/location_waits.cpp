// The waits at a location, as the engine's steps on line mode's scans.
#include "update/location_waits.h"

#include <vector>

#include "firmware/bootloader.h"
#include "os/device_path_display.h"
#include "os/last_error.h"

namespace {

WaitEnd EndOf(LookEnd end) {
    switch (end) {
        case LookEnd::Seen: return WaitEnd::Found;
        case LookEnd::TimedOut: return WaitEnd::TimedOut;
        case LookEnd::Stopped: break;
    }
    return WaitEnd::Stopped;
}

}  // namespace

size_t LineBootloaderSite::CountThere() {
    const std::vector<LineController> seen = bus_.Look(kLineScanAgeMs);
    const LineController* here = ControllerAt(seen, location_);
    const size_t count = here != nullptr ? here->bootloaderPaths.size() : 0;
    path_ = count != 0 ? here->bootloaderPaths.front() : std::string();
    return count;
}

LookWait LineLookWait(uint32_t waitMs) { return LookWait{.pauseMs = kLineLookPauseMs, .forMs = waitMs}; }

WaitEnd AwaitNormalModeAt(LineBus& bus, const std::string& location, uint32_t waitMs, StepClock& clock,
                          LineController& controller) {
    const auto back = [&] {
        const std::vector<LineController> seen = bus.Look(kLineScanAgeMs);
        const LineController* here = ControllerAt(seen, location);
        if (here == nullptr || !here->InNormalMode() || here->InDownloadMode()) return false;
        controller = *here;
        return true;
    };
    return EndOf(LookUntil(back, LineLookWait(waitMs), clock));
}

std::string WaitSeconds(uint32_t ms) { return std::to_string((ms + 999) / 1000) + " s"; }

std::string DescribeReachFailure(const UpdateResult& result, const std::string& location, uint32_t waitMs) {
    switch (result.end) {
        case UpdateEnd::SeveralBootloaders:
            return "the location " + location + " shows " + std::to_string(result.bootloaders) +
                   " bootloaders; none of them is opened";
        case UpdateEnd::NoBootloader: return "no bootloader showed up at " + location + " within " + WaitSeconds(waitMs);
        case UpdateEnd::OpenFailed:
            return "cannot open the bootloader " + os::DisplayDevicePath(result.path) + " (" + result.openError + ")";
        default: return "";
    }
}
