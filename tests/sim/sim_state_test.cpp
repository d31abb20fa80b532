// The simulated controller's kept state: a controller left in download mode
// with programmed memory comes back so in a new bus, bad state files are
// refused without changing anything, and a reset after programming brings
// the configured updated version.
#include "sim/sim_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "sim/sim_bus.h"

namespace {

constexpr uint16_t kVendor = 0x2A5C;

sim::SimConfig Small() {
    sim::SimConfig config;
    config.family = 1;
    config.regions = {{1, 0x0000, 4}, {3, 0x100, 2}};
    config.reenumerateMs = 0;
    config.reportUs = 0;
    return config;
}

class SimStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) c = c == '/' ? '-' : c;
        path = (std::filesystem::temp_directory_path() / ("brimlo-sim-state-" + name + "-" + std::to_string(std::random_device{}()))).string();
        std::filesystem::remove(path);
    }
    void TearDown() override { std::filesystem::remove(path); }
    void WriteText(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    std::string path;
};

// Sends one bootloader report with the given command byte.
void Send(sim::SimBootloader& bootloader, uint8_t command) {
    auto file = bootloader.Open(os::DeviceAccess::Write);
    ASSERT_NE(file, nullptr);
    unsigned char report[65] = {0, command};
    ASSERT_NE(file->StartWrite(report, sizeof report), 0u);
}

TEST_F(SimStateTest, KeptControllerComesBackInItsModeWithItsMemoryAndVersion) {
    {
        sim::SimBus bus;
        sim::SimController& controller = bus.AddController(Small(), kVendor);
        auto bootloader = std::make_shared<sim::SimBootloader>(controller);
        controller.PlugIn(sim::SimMode::Download);
        ASSERT_TRUE(bootloader->LoadMemory({{1, 2, 3, 4}, {0xAB, 0xCD}}));
        controller.SetVersion(0x0456);
        controller.Unplug();  // it left the bus in the middle of an update
        std::string error;
        ASSERT_TRUE(sim::KeepSimState(path, controller, *bootloader, error)) << error;
    }
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Small(), kVendor);
    auto bootloader = std::make_shared<sim::SimBootloader>(controller);
    std::string error;
    ASSERT_TRUE(sim::RestoreSimState(path, controller, *bootloader, error)) << error;
    EXPECT_TRUE(controller.IsPresent());
    EXPECT_EQ(controller.Mode(), sim::SimMode::Download);
    EXPECT_EQ(controller.Version(), 0x0456);
    EXPECT_EQ(bootloader->Memory(), (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4}, {0xAB, 0xCD}}));
}

TEST_F(SimStateTest, MissingFileLeavesAFreshController) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Small(), kVendor);
    auto bootloader = std::make_shared<sim::SimBootloader>(controller);
    std::string error;
    ASSERT_TRUE(sim::RestoreSimState(path, controller, *bootloader, error));
    EXPECT_EQ(controller.Mode(), sim::SimMode::Normal);
    EXPECT_EQ(controller.Version(), 0x0123);
}

struct BadState {
    const char* name;
    const char* text;
    const char* error;  // after "PATH: "
};

class SimStateRefusal : public SimStateTest, public ::testing::WithParamInterface<BadState> {};

TEST_P(SimStateRefusal, ChangesNothing) {
    WriteText(GetParam().text);
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Small(), kVendor);
    auto bootloader = std::make_shared<sim::SimBootloader>(controller);
    const auto erased = bootloader->Memory();
    std::string error;
    EXPECT_FALSE(sim::RestoreSimState(path, controller, *bootloader, error));
    EXPECT_EQ(error, path + ": " + GetParam().error);
    EXPECT_EQ(controller.Mode(), sim::SimMode::Normal);
    EXPECT_EQ(controller.Version(), 0x0123);
    EXPECT_EQ(bootloader->Memory(), erased);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimStateRefusal,
    ::testing::Values(
        BadState{"NotAStateFile", "[controller]\n", "not a simulator state file"},
        BadState{"OddHex", "brimlo-sim-state 1\nmode normal\nversion 1\nregion 123\n", "line 4: bad region bytes"},
        BadState{"NotHex", "brimlo-sim-state 1\nmode normal\nversion 1\nregion zz\n", "line 4: bad region bytes"},
        BadState{"BadVersion", "brimlo-sim-state 1\nmode normal\nversion 0x10000\n", "line 3: bad version"},
        BadState{"UnknownMode", "brimlo-sim-state 1\nmode sleeping\nversion 1\n", "line 2: unknown line"},
        BadState{"NoMode", "brimlo-sim-state 1\nversion 1\n", "mode or version missing"},
        BadState{"RegionsOfAnotherLayout", "brimlo-sim-state 1\nmode download\nversion 1\nregion 01020304\n",
                 "its regions do not fit the simulator configuration"}),
    [](const testing::TestParamInfo<BadState>& param) { return std::string(param.param.name); });

TEST(SimUpdatedVersion, ResetAfterProgrammingBringsTheUpdatedVersion) {
    for (const bool programmed : {false, true}) {
        sim::SimConfig config = Small();
        config.updatedVersion = 0x0200;
        sim::SimBus bus;
        sim::SimController& controller = bus.AddController(config, kVendor);
        controller.PlugIn(sim::SimMode::Download);
        auto bootloader = std::make_shared<sim::SimBootloader>(controller);
        Send(*bootloader, 0x04);
        if (programmed) Send(*bootloader, 0x06);
        Send(*bootloader, 0x08);
        EXPECT_EQ(controller.Mode(), sim::SimMode::Normal);
        EXPECT_EQ(controller.Version(), programmed ? 0x0200 : 0x0123) << programmed;
    }
}

}  // namespace
