// The single-device flow's refusal of several controllers.
#include "station/sole_controller.h"

#include "station/line_selector.h"

namespace {

// A controller that an update could go to: one that takes the download-mode
// request, or a bootloader.
size_t CandidateCount(const std::vector<LineController>& seen) {
    size_t count = 0;
    for (const LineController& controller : seen)
        if (controller.InNormalMode() || controller.InDownloadMode()) ++count;
    return count;
}

// The pending update is taken up where it names: a bootloader waits there.
bool TakenUpAtPendingLocation(const std::vector<LineController>& seen, const std::string& pendingLocation) {
    if (pendingLocation.empty()) return false;
    const LineController* there = ControllerAt(seen, pendingLocation);
    return there != nullptr && there->InDownloadMode();
}

}  // namespace

std::string SoleControllerRefusal(const std::vector<LineController>& seen, const std::string& pendingLocation) {
    const size_t count = CandidateCount(seen);
    if (count <= 1 || TakenUpAtPendingLocation(seen, pendingLocation)) return "";
    return std::to_string(count) + " controllers are plugged in and nothing names the one to update:\n" +
           ListControllers(seen);
}
