// Line mode's view of the bus: interfaces grouped into controllers by
// location, and the --device selector that names exactly one of them.
#include "station/line_selector.h"

#include <gtest/gtest.h>

#include "update/line_scan.h"
#include "os/device_path_display.h"

namespace {

// A command interface, an input-only interface and a bootloader, as a scan
// lists them.
ListedInterface Command(std::string path, std::string location, std::string serial = {}) {
    return {std::move(path), 0x0103, true, true, true, 65, 65, std::move(location), std::move(serial)};
}
ListedInterface InputOnly(std::string path, std::string location) {
    return {std::move(path), 0x0103, true, true, false, 14, 0, std::move(location), ""};
}
ListedInterface Bootloader(std::string path, std::string location, std::string serial = {}) {
    return {std::move(path), 16, true, true, true, 65, 65, std::move(location), std::move(serial)};
}

// Two controllers of one model in normal mode, one waiting in its
// bootloader, and an interface that tells no location.
std::vector<LineController> Bus() {
    return GroupByLocation({
        InputOnly("\\\\?\\hid#vid_2a5c&pid_0103&mi_00#a", "1-2"),
        Command("\\\\?\\hid#vid_2a5c&pid_0103&mi_01#a", "1-2", "PANEL-A"),
        Command("\\\\?\\hid#vid_2a5c&pid_0103&mi_01#b", "1-3", "PANEL-B"),
        Bootloader("\\\\?\\hid#vid_2a5c&pid_0010#c", "1-4.1", "PANEL-C"),
        Command("\\\\?\\hid#vid_2a5c&pid_0103&mi_01#z", ""),
    });
}

TEST(LineScanGrouping, OnlyAControllerInNormalModeTakesTheRequest) {
    // Interfaces a controller shows, and ones of the maker that are no
    // controller in normal mode by the one rule of controller_places.h.
    const struct {
        const char* name;
        ListedInterface listed;
        bool takesRequest;
    } cases[] = {
        {"a command interface", Command("c", "1-1"), true},
        {"the lowest product id of the range", {"c", 256, true, true, true, 65, 65, "1-1", ""}, true},
        {"the highest product id of the range", {"c", 517, true, true, true, 65, 65, "1-1", ""}, true},
        {"a product id above the range", {"c", 518, true, true, true, 65, 65, "1-1", ""}, false},
        {"a product id below the range", {"c", 2, true, true, true, 65, 65, "1-1", ""}, false},
        {"the vendor driver's write pipe", {"p", 1, false, false, true, 0, 0, "1-1", ""}, true},
        {"a pipe of another product", {"p", 7, false, false, true, 0, 0, "1-1", ""}, false},
        {"input reports of 60 bytes", {"c", 0x0103, true, true, true, 60, 65, "1-1", ""}, false},
    };
    for (const auto& c : cases) {
        const std::vector<LineController> bus = GroupByLocation({c.listed});
        ASSERT_EQ(bus.size(), 1u) << c.name;
        EXPECT_EQ(bus[0].InNormalMode(), c.takesRequest) << c.name;
    }
}

TEST(LineScanGrouping, OneEntryPerLocationWithItsRequestInterfaceAndBootloader) {
    const std::vector<LineController> bus = Bus();
    ASSERT_EQ(bus.size(), 3u) << "the interface without a location cannot be followed and is left out";
    EXPECT_EQ(bus[0].location, "1-2");
    EXPECT_EQ(bus[0].interfaces.size(), 2u);
    EXPECT_EQ(bus[0].requestPath, "\\\\?\\hid#vid_2a5c&pid_0103&mi_01#a") << "not the input-only interface";
    EXPECT_EQ(bus[0].requestReportLength, 65u);
    EXPECT_EQ(bus[0].serialNumber, "PANEL-A");
    EXPECT_TRUE(bus[0].InNormalMode());
    EXPECT_FALSE(bus[0].InDownloadMode());
    EXPECT_TRUE(bus[2].InDownloadMode());
    EXPECT_FALSE(bus[2].InNormalMode()) << "a bootloader takes no download-mode request";
    EXPECT_EQ(ControllerAt(bus, "1-3"), &bus[1]);
    EXPECT_EQ(ControllerAt(bus, "1-9"), nullptr);
}

TEST(LineScanGrouping, TwoBootloadersAtOneLocationAreBothKept) {
    const std::vector<LineController> bus =
        GroupByLocation({Bootloader("\\\\?\\hid#pid_0010#1", "1-2"), Bootloader("\\\\?\\hid#pid_0010#2", "1-2")});
    ASSERT_EQ(bus.size(), 1u);
    EXPECT_EQ(bus[0].bootloaderPaths.size(), 2u) << "the job must see both to refuse them";
}

struct SelectorCase {
    const char* name;
    std::string selector;
    std::vector<size_t> matches;
};

TEST(LineSelector, NamesControllersByLocationSerialOrPath) {
    const std::vector<LineController> bus = Bus();
    const SelectorCase cases[] = {
        {"location", "1-3", {1}},
        {"serial", "PANEL-A", {0}},
        {"serial of a controller in download mode", "PANEL-C", {2}},
        {"any of its interface paths", "\\\\?\\hid#vid_2a5c&pid_0103&mi_00#a", {0}},
        {"a path in other letter case", "\\\\?\\HID#VID_2A5C&PID_0103&MI_01#B", {1}},
        {"a location is matched whole", "1-", {}},
        {"a serial is matched in its letter case", "panel-a", {}},
        {"nothing", "", {}},
        {"the path of an interface without a location", "\\\\?\\hid#vid_2a5c&pid_0103&mi_01#z", {}},
    };
    for (const SelectorCase& c : cases) EXPECT_EQ(MatchSelector(c.selector, bus), c.matches) << c.name;
}

TEST(LineSelector, ControllerNamedSeveralWaysCountsOnceAndSharedSerialNamesBoth) {
    std::vector<LineController> bus = GroupByLocation({Command("p1", "PANEL", "PANEL"), Command("p2", "1-3", "X"),
                                                       Command("p3", "1-4", "X")});
    EXPECT_EQ(MatchSelector("PANEL", bus), std::vector<size_t>{0});
    EXPECT_EQ(MatchSelector("X", bus), (std::vector<size_t>{1, 2})) << "a refusal, never a guess";
}

TEST(LineSelector, ShownFormOfASimulatedPathNamesIt) {
    const std::string path = "\\\\?\\brimlo-sim#vid_2a5c&pid_0103#1#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::vector<LineController> bus = GroupByLocation({Command(path, "sim-1")});
    EXPECT_EQ(MatchSelector(os::DisplayDevicePath(path), bus), std::vector<size_t>{0});
}

TEST(LineSelector, ListNamesEveryControllerWithItsMode) {
    const std::string list = ListControllers(Bus());
    EXPECT_NE(list.find("1-2  serial PANEL-A  normal mode"), std::string::npos) << list;
    EXPECT_NE(list.find("1-4.1  serial PANEL-C  download mode"), std::string::npos) << list;
    EXPECT_NE(ListControllers(GroupByLocation({InputOnly("p", "1-7")})).find("1-7  serial -  no command interface"),
              std::string::npos);
    EXPECT_EQ(ListControllers({}), "  (no controller)\n");
}

}  // namespace
