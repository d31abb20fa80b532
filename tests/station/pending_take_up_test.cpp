// The take-up check of line mode's pending entries: an entry is left out,
// with a note, when the controller in normal mode at its location is not the
// one it was started for (another serial number or model); a controller in
// download mode, one that shows neither, and an entry that recorded neither
// are decided by the location alone.
#include "station/pending_take_up.h"

#include <gtest/gtest.h>

namespace {

LineController Normal(const std::string& location, const std::string& serial) {
    LineController controller;
    controller.location = location;
    controller.serialNumber = serial;
    controller.requestPath = "/dev/hidraw-" + location;
    controller.requestReportLength = 64;
    return controller;
}

LineController InDownloadMode(const std::string& location) {
    LineController controller;
    controller.location = location;
    controller.bootloaderPaths = {"/dev/hidraw-boot-" + location};
    return controller;
}

TEST(PendingTakeUpTest, OnlyTheControllerAnEntryWasStartedForTakesItUp) {
    struct Case {
        const char* name;
        PendingEntry entry;
        LineController there;
        const char* product;  // what its identity reads
        bool takenUp;
    } const cases[] = {
        {"the same controller", {"sim-1", "/fw/a.tfw", "PANEL-1", "15"}, Normal("sim-1", "PANEL-1"), "Touch Panel 15",
         true},
        {"another serial, another model", {"sim-1", "/fw/a.tfw", "PANEL-1", "15"}, Normal("sim-1", "PANEL-9"),
         "Touch Panel 99", false},
        {"another serial, the same model", {"sim-1", "/fw/a.tfw", "PANEL-1", "15"}, Normal("sim-1", "PANEL-9"),
         "Touch Panel 15", false},
        {"no serial on either side, another model", {"sim-1", "/fw/a.tfw", "", "15"}, Normal("sim-1", ""),
         "Touch Panel 99", false},
        {"a controller without serial of the model", {"sim-1", "/fw/a.tfw", "PANEL-1", "15"}, Normal("sim-1", ""),
         "Touch Panel 15", true},
        {"an older entry names no controller", {"sim-1", "/fw/a.tfw"}, Normal("sim-1", "PANEL-9"), "Touch Panel 99",
         true},
        {"download mode: the location decides", {"sim-1", "/fw/a.tfw", "PANEL-1", "15"}, InDownloadMode("sim-1"), "",
         true},
        {"nothing there yet", {"sim-1", "/fw/a.tfw", "PANEL-1", "15"}, Normal("sim-2", "PANEL-9"), "Touch Panel 99",
         true},
    };
    for (const Case& c : cases) {
        LinePendingEntries entries{{c.entry.location, c.entry}};
        std::vector<std::string> notes;
        int reads = 0;
        const LineIdentityReader identify = [&](const LineController&) {
            ++reads;
            return LineIdentity{"Maker", c.product, "R123"};
        };
        LeaveOutForeignTakeUps(entries, {c.there}, identify, notes);
        EXPECT_EQ(entries.size(), c.takenUp ? 1u : 0u) << c.name;
        EXPECT_EQ(notes.size(), c.takenUp ? 0u : 1u) << c.name;
        if (!c.takenUp && !notes.empty()) {
            EXPECT_NE(notes.front().find("sim-1"), std::string::npos) << notes.front();
            EXPECT_NE(notes.front().find("left alone"), std::string::npos) << notes.front();
            EXPECT_NE(notes.front().find("/fw/a.tfw"), std::string::npos) << notes.front();
        }
        if (c.there.InDownloadMode()) {
            EXPECT_EQ(reads, 0) << c.name << ": a bootloader has no identity to read";
        }
    }
}

TEST(PendingTakeUpTest, EachEntryIsJudgedByItsOwnLocation) {
    LinePendingEntries entries{{"sim-1", {"sim-1", "/fw/a.tfw", "PANEL-1", "15"}},
                               {"sim-2", {"sim-2", "/fw/a.tfw", "PANEL-2", "15"}}};
    std::vector<std::string> notes;
    const LineIdentityReader identify = [](const LineController& controller) {
        return LineIdentity{"Maker", controller.location == "sim-1" ? "Touch Panel 99" : "Touch Panel 15", "R1"};
    };
    LeaveOutForeignTakeUps(entries, {Normal("sim-1", "PANEL-7"), Normal("sim-2", "PANEL-2")}, identify, notes);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, "sim-2");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front(),
              "sim-1 shows PANEL-7 (model 99), but the update pending there (/fw/a.tfw) was started for PANEL-1 "
              "(model 15): left alone");
}

}  // namespace
