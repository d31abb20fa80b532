// Line mode's plan: which controllers a run takes and with which file, for
// every form of the command line, on one bus of controllers in each state
// and one set of pending entries. The identities come from a table, so
// that the fit rule is seen without a device.
#include "station/line_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bus_fixture.h"

namespace {

// sim-1 model 15 and sim-2 model 21 in normal mode; sim-3 waits in its
// bootloader with an update pending; sim-4 waits with nothing pending;
// sim-5 shows no command interface.
std::vector<LineController> Bus() {
    return GroupByLocation({CommandAt("sim-1", "PANEL-1"), CommandAt("sim-2", "PANEL-2"), BootloaderAt("sim-3"),
                            BootloaderAt("sim-4"), InputOnlyAt("sim-5")});
}

const std::map<std::string, std::string> kPending = {{"sim-3", "/fw/pending_15_x_R124.tfw"},
                                                     {"sim-9", "/fw/gone_15_x_R124.tfw"}};

LineIdentity IdentityOf(const LineController& controller) {
    if (controller.location == "sim-1") return {"Maker", "Touch Panel 15", "R123"};
    if (controller.location == "sim-2") return {"Maker", "Touch Panel 21", "R123"};
    return {};
}

struct PlanCase {
    const char* name;
    LineTask task;
    std::string selector;
    bool all;
    bool force;
    std::string file;  // the command line's; empty: none
    // "LOCATION:FILE" for each plan, in order, the file by its name alone;
    // empty when the run is refused.
    std::string plans;
    std::string errorHas;  // a text the refusal holds; empty: no refusal
    std::string noteHas;   // a text one of the notes holds; empty: none looked for
    size_t busSize = 5;    // the first controllers of Bus() only
    bool nothingPending = false;
};

std::ostream& operator<<(std::ostream& out, const PlanCase& c) { return out << c.name; }

const LineTask U = LineTask::Update;
const LineTask V = LineTask::Verify;
const std::string k15 = "/fw/panel_15_x_R124.tfw";

// clang-format off
const PlanCase kCases[] = {
    // update --device SEL FILE: the one controller, with the fit rule when
    // the name names a model.
    {"DeviceFileFits", U, "sim-1", false, false, k15, "sim-1:panel_15_x_R124.tfw", "", ""},
    {"DeviceBySerial", U, "PANEL-1", false, false, k15, "sim-1:panel_15_x_R124.tfw", "", ""},
    {"DeviceOtherModelRefused", U, "sim-2", false, false, k15, "",
     "--device sim-2: sim-2 (Touch Panel 21 R123) is not a controller panel_15_x_R124.tfw is for", ""},
    {"DeviceOtherVersionPairRefused", U, "sim-1", false, false, "/fw/panel_15_x_R324.tfw", "",
     "is not a controller panel_15_x_R324.tfw is for", ""},
    {"DeviceForceTakesOtherModel", U, "sim-2", false, true, k15, "sim-2:panel_15_x_R124.tfw", "", ""},
    {"DeviceNameWithoutModelFits", U, "sim-2", false, false, "/fw/brimlo-demo.tfw", "sim-2:brimlo-demo.tfw", "", ""},
    {"DeviceInDownloadModeShowsNoModel", U, "sim-4", false, false, k15, "sim-4:panel_15_x_R124.tfw", "", ""},
    {"DeviceFileReplacesPending", U, "sim-3", false, false, k15, "sim-3:panel_15_x_R124.tfw", "", ""},
    // update --device SEL: the file pending there.
    {"DeviceTakesUpPending", U, "sim-3", false, false, "", "sim-3:pending_15_x_R124.tfw", "", ""},
    {"DeviceNothingPending", U, "sim-1", false, false, "", "", "nothing is pending at sim-1; name a firmware file", ""},
    {"DeviceNoCommandInterface", U, "sim-5", false, false, k15, "",
     "sim-5 shows no command interface and no bootloader", ""},
    {"DeviceNamesNone", U, "sim-7", false, false, k15, "", "--device sim-7 names no controller", ""},
    // update --all FILE: every controller the file fits, and the pending
    // take-ups in download mode.
    {"AllFileFits", U, "", true, false, k15, "sim-1:panel_15_x_R124.tfw sim-3:pending_15_x_R124.tfw", "",
     "sim-2 (Touch Panel 21 R123) is not a controller panel_15_x_R124.tfw is for: left alone (--force takes it too)"},
    {"AllLeavesIdleBootloader", U, "", true, false, k15, "sim-1:panel_15_x_R124.tfw sim-3:pending_15_x_R124.tfw", "",
     "sim-4 is in download mode with nothing pending: left alone (choose it with --device)"},
    {"AllNotesNoCommandInterface", U, "", true, false, k15, "sim-1:panel_15_x_R124.tfw sim-3:pending_15_x_R124.tfw",
     "", "sim-5 shows no command interface and no bootloader"},
    {"AllForceTakesEvery", U, "", true, true, k15,
     "sim-1:panel_15_x_R124.tfw sim-2:panel_15_x_R124.tfw sim-3:pending_15_x_R124.tfw sim-4:panel_15_x_R124.tfw",
     "", ""},
    {"AllNameWithoutModelFitsNone", U, "", true, false, "/fw/brimlo-demo.tfw", "sim-3:pending_15_x_R124.tfw", "", ""},
    {"AllNothingFits", U, "", true, false, "/fw/panel_99_x_R124.tfw", "", "no controller to take", "", 2},
    // update --all: the pending locations alone.
    {"AllPending", U, "", true, false, "", "sim-3:pending_15_x_R124.tfw", "",
     "sim-9 has an update pending with /fw/gone_15_x_R124.tfw, but no controller is there"},
    {"AllNothingPending", U, "", true, false, "", "", "nothing is pending; name a firmware file", "", 5, true},
    // verify: no fit rule for the one named; --all fits; alone, the one
    // controller on the bus.
    {"VerifyDeviceOtherModel", V, "sim-2", false, false, k15, "sim-2:panel_15_x_R124.tfw", "", ""},
    {"VerifyAllFits", V, "", true, false, k15, "sim-1:panel_15_x_R124.tfw", "",
     "sim-3 is in download mode with nothing pending: left alone"},
    {"VerifyTheOneOnTheBus", V, "", false, false, k15, "sim-1:panel_15_x_R124.tfw", "", "", 1},
    {"VerifySeveralOnTheBus", V, "", false, false, k15, "",
     "the bus names 2 controllers; name one by location or serial number (or choose --all)", "", 2},
};
// clang-format on

std::string Shown(const std::vector<LinePlan>& plans) {
    std::string shown;
    for (const LinePlan& plan : plans) {
        const std::string& path = plan.firmwarePath;
        shown += (shown.empty() ? "" : " ") + plan.controller.location + ":" + path.substr(path.rfind('/') + 1);
    }
    return shown;
}

class LinePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(LinePlanTest, TakesTheControllersTheRulesName) {
    const PlanCase& c = GetParam();
    std::vector<LineController> bus = Bus();
    bus.resize(c.busSize);
    LineRequest request;
    request.task = c.task;
    request.selector = c.selector;
    request.all = c.all;
    request.force = c.force;
    request.firmwarePath = c.file;
    const std::map<std::string, std::string> pending = c.nothingPending ? std::map<std::string, std::string>{} : kPending;
    std::vector<LinePlan> plans;
    std::vector<std::string> notes;
    std::string error;
    const bool planned = PlanLineRun(request, bus, pending, IdentityOf, plans, notes, error);

    EXPECT_EQ(planned, c.errorHas.empty()) << error;
    EXPECT_EQ(Shown(plans), c.plans);
    if (!c.errorHas.empty()) {
        EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
    }
    if (!c.noteHas.empty()) {
        bool found = false;
        for (const std::string& note : notes) found |= note.find(c.noteHas) != std::string::npos;
        EXPECT_TRUE(found) << ::testing::PrintToString(notes);
    }
    for (const LinePlan& plan : plans) {
        EXPECT_EQ(plan.task, c.task);
        // A bootloader names only itself: the identity is read in normal mode.
        EXPECT_EQ(plan.identity.product.empty(), plan.controller.InDownloadMode()) << plan.controller.location;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, LinePlanTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlanCase>& param) { return param.param.name; });

// A refusal names the controllers that are there, so that nothing is
// guessed, and a run planned before leaves nothing behind.
TEST(LinePlanRefusal, ListsTheBusAndEmptiesEarlierPlans) {
    LineRequest request;
    request.selector = "sim-7";
    request.firmwarePath = k15;
    std::vector<LinePlan> plans(2);
    std::vector<std::string> notes{"old"};
    std::string error;
    EXPECT_FALSE(PlanLineRun(request, Bus(), kPending, IdentityOf, plans, notes, error));
    EXPECT_TRUE(plans.empty());
    EXPECT_TRUE(notes.empty());
    for (const char* location : {"sim-1", "sim-2", "sim-3", "sim-4", "sim-5"})
        EXPECT_NE(error.find(std::string("  ") + location + "  serial"), std::string::npos) << error;
}

}  // namespace
