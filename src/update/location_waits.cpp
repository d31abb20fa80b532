// The waits at a location, as the engine's steps on line mode's scans.
#include "update/location_waits.h"

#include <vector>

#include "firmware/bootloader.h"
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

WaitEnd AwaitBootloaderAt(LineBus& bus, const std::string& location, uint32_t waitMs, StepClock& clock,
                          std::string& path, size_t& count) {
    LineBootloaderSite site(bus, location);
    switch (AwaitBootloader([&] { return count = site.CountThere(); }, LineLookWait(waitMs), clock)) {
        case BootloaderSighting::One: path = site.PathToOpen(); return WaitEnd::Found;
        case BootloaderSighting::Several: path.clear(); return WaitEnd::Several;
        case BootloaderSighting::None: return WaitEnd::TimedOut;
        case BootloaderSighting::Stopped: break;
    }
    return WaitEnd::Stopped;
}

WaitEnd OpenBootloaderAt(DownloadJob& job, const std::string& path, const OpenTries& tries, StepClock& clock,
                         std::string& error) {
    const auto open = [&] { return OpenJob(job, path.c_str()) == 1; };
    switch (OpenWithTries(open, tries, clock, [&] { error = os::DescribeLastPlatformError(); })) {
        case OpenEnd::Opened: return WaitEnd::Found;
        case OpenEnd::Failed: return WaitEnd::TimedOut;
        case OpenEnd::Stopped: break;
    }
    return WaitEnd::Stopped;
}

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
