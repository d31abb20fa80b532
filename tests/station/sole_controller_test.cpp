// Whether `update` without --device may run the single-device flow, which
// takes the controller added last: with several controllers only when the
// pending update's location shows its bootloader.
#include "station/sole_controller.h"

#include <gtest/gtest.h>

#include "bus_fixture.h"

namespace {

struct ChoiceCase {
    const char* name;
    std::vector<ListedInterface> bus;
    std::string pendingLocation;
    bool refused;
};

TEST(SoleController, SeveralControllersNeedAName) {
    const ChoiceCase cases[] = {
        {"nothing yet: the flow waits for one", {}, "", false},
        {"one controller", {CommandAt("sim-1")}, "", false},
        {"one in download mode", {BootloaderAt("sim-1")}, "", false},
        {"one beside an interface that takes no update", {CommandAt("sim-1"), InputOnlyAt("sim-2")}, "", false},
        {"two in normal mode", {CommandAt("sim-1"), CommandAt("sim-2")}, "", true},
        {"one normal, one waiting with nothing located", {CommandAt("sim-1"), BootloaderAt("sim-2")}, "", true},
        {"the pending location's bootloader is taken up", {CommandAt("sim-1"), BootloaderAt("sim-2")}, "sim-2", false},
        {"the pending location in normal mode: a stale entry",
         {CommandAt("sim-1"), CommandAt("sim-2")}, "sim-2", true},
        {"the pending location shows nothing", {CommandAt("sim-1"), BootloaderAt("sim-2")}, "sim-9", true},
    };
    for (const ChoiceCase& c : cases) {
        const std::string refusal = SoleControllerRefusal(GroupByLocation(c.bus), c.pendingLocation);
        EXPECT_EQ(!refusal.empty(), c.refused) << c.name << ": " << refusal;
    }
}

TEST(SoleController, RefusalCountsAndListsTheControllers) {
    const std::string refusal =
        SoleControllerRefusal(GroupByLocation({CommandAt("sim-1", "PANEL-1"), BootloaderAt("sim-2"),
                                               InputOnlyAt("sim-3")}),
                              "");
    EXPECT_EQ(refusal.substr(0, refusal.find('\n')), "2 controllers are plugged in and nothing names the one to update:");
    EXPECT_NE(refusal.find("  sim-1  serial PANEL-1  normal mode"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("  sim-2  serial -  download mode"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.back(), '\n');
}

}  // namespace
