// The take-up check of line mode's pending entries.
#include "station/pending_take_up.h"

#include "update/firmware_name.h"

void LeaveOutForeignTakeUps(LinePendingEntries& entries, const std::vector<LineController>& seen,
                            const LineIdentityReader& identify, std::vector<std::string>& notes) {
    for (auto it = entries.begin(); it != entries.end();) {
        const LineController* there = ControllerAt(seen, it->first);
        std::string why;
        if (there == nullptr || there->InDownloadMode() || !there->InNormalMode() ||
            PendingEntryFits(it->second, there->serialNumber, ControllerModel(identify(*there).product), why)) {
            ++it;
            continue;
        }
        notes.push_back(why);
        it = entries.erase(it);
    }
}
