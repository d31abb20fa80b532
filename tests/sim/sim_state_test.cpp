// The simulated controllers' kept state: a controller left in download mode
// with programmed memory comes back so in a new bus, each of several
// controllers with its own, a file of the single-controller form is read as
// controller 1's, bad state files are refused without changing anything, and
// a reset after programming brings the configured updated version.
#include "os/last_error.h"
#include "sim/sim_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "sim/sim_bus.h"

namespace {

// Checks that a simulated controller's mode, version and region memory survive in a text file,
// written by KeepSimState and brought back by RestoreSimState into a newly built bus. A test
// either keeps a prepared controller or writes the file's text by hand, then restores and
// compares. The controllers must exist before the restore and have the same region layout, because
// the file holds the regions' bytes but not their addresses. The fixture gives each test its own
// path. The last test uses no file and follows the version through a bootloader reset.
constexpr uint16_t kVendor = 0x2A5C;

// Two regions of 4 and 2 bytes keep the memory short enough to write out in a test, as 8 and 4 hex
// digits in a state file. The version is left at its default, which the tests expect to be 0x0123.
// Both delays are 0, so no test has to wait.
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
        // Parameterized tests have a slash in their name, as in ChangesNothing/OddHex, which would
        // make the first part a directory that does not exist.
        for (char& c : name) c = c == '/' ? '-' : c;
        // The random number keeps apart two runs of the same test that share the temporary
        // directory.
        path = (std::filesystem::temp_directory_path() / ("brimlo-sim-state-" + name + "-" + std::to_string(std::random_device{}()))).string();
        // MissingFileLeavesAFreshController relies on there being no file at the start.
        std::filesystem::remove(path);
    }
    void TearDown() override { std::filesystem::remove(path); }
    // Binary mode keeps the line ends as written on every platform. The temporary stream closes at
    // the end of the statement, so the text is on disk before a restore reads it, and a second
    // call replaces the earlier text.
    void WriteText(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    std::string path;
};

// Sends one bootloader report with the given command byte.
void Send(sim::SimBootloader& bootloader, uint8_t command) {
    // The file is opened for this one report and let go on return, so whatever one command leaves
    // for the next has to be held by the bootloader itself.
    auto file = bootloader.Open(os::DeviceAccess::Write);
    ASSERT_NE(file, nullptr);
    unsigned char report[65] = {0, command};
    // A failed ASSERT leaves only this function; the calling test goes on and is still marked as
    // failed.
    ASSERT_NE(file->StartWrite(report, sizeof report), 0u);
}

TEST_F(SimStateTest, KeptControllerComesBackInItsModeWithItsMemoryAndVersion) {
    {
        sim::SimBus bus;
        sim::SimController& controller = bus.AddController(Small(), kVendor);
        auto bootloader = std::make_shared<sim::SimBootloader>(controller);
        controller.PlugIn(sim::SimMode::Download);
        // One byte list for each region, in the order and with the sizes that Small() gives.
        ASSERT_TRUE(bootloader->LoadMemory({{1, 2, 3, 4}, {0xAB, 0xCD}}));
        controller.SetVersion(0x0456);
        controller.Unplug();  // it left the bus in the middle of an update
        std::string error;
        ASSERT_TRUE(sim::KeepSimState(path, controller, *bootloader, error)) << error;
    }
    // A second bus with new objects, so anything found in them below can only have come from the
    // file.
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Small(), kVendor);
    auto bootloader = std::make_shared<sim::SimBootloader>(controller);
    std::string error;
    ASSERT_TRUE(sim::RestoreSimState(path, controller, *bootloader, error)) << error;
    // It was kept while off the bus, yet comes back present: the file records the mode, and a
    // restored controller is plugged in with it.
    EXPECT_TRUE(controller.IsPresent());
    EXPECT_EQ(controller.Mode(), sim::SimMode::Download);
    EXPECT_EQ(controller.Version(), 0x0456);
    EXPECT_EQ(bootloader->Memory(), (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4}, {0xAB, 0xCD}}));
}

// A process killed while it keeps the state must leave a file the next one
// takes: the state is written beside the file and put in its place whole, so
// a second name of the earlier file still holds the earlier state.
TEST_F(SimStateTest, StateIsReplacedWholeNeverRewrittenInPlace) {
    const std::string earlier = "brimlo-sim-state 1\nmode normal\nversion 0x0123\nregion ffffffff\nregion ffff\n";
    WriteText(earlier);
    const std::string twin = path + ".twin";
    std::filesystem::create_hard_link(path, twin);
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Small(), kVendor);
    auto bootloader = std::make_shared<sim::SimBootloader>(controller);
    controller.PlugIn(sim::SimMode::Download);
    std::string error;
    ASSERT_TRUE(sim::KeepSimState(path, controller, *bootloader, error)) << error;

    std::ifstream kept(path, std::ios::binary), old(twin, std::ios::binary);
    const std::string keptText{std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()};
    const std::string oldText{std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()};
    old.close();
    std::filesystem::remove(twin);
    std::vector<sim::SimState> states;
    ASSERT_TRUE(sim::ParseSimState(keptText, states, error)) << error;
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].mode, sim::SimMode::Download);
    EXPECT_EQ(oldText, earlier);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));

    const std::string nowhere = path + ".missing/state";
    EXPECT_FALSE(sim::KeepSimState(nowhere, controller, *bootloader, error));
    EXPECT_EQ(error, nowhere + ": cannot write the file: " + os::DescribeLastPlatformError());
}

TEST_F(SimStateTest, MissingFileLeavesAFreshController) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Small(), kVendor);
    auto bootloader = std::make_shared<sim::SimBootloader>(controller);
    std::string error;
    // No file is a success, not an error: the restore returns true and leaves the controller as it
    // was built.
    ASSERT_TRUE(sim::RestoreSimState(path, controller, *bootloader, error));
    EXPECT_EQ(controller.Mode(), sim::SimMode::Normal);
    EXPECT_EQ(controller.Version(), 0x0123);
}

// Several controllers on one bus, each with its bootloader.
struct Bench {
    explicit Bench(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            sim::SimController& controller = bus.AddController(Small(), kVendor);
            bootloaders.push_back(std::make_shared<sim::SimBootloader>(controller));
            // The pointer is kept while more controllers are added, so the bus must not move those
            // it has already handed out.
            controllers.push_back(&controller);
        }
    }
    std::vector<sim::KeptController> Kept() {
        std::vector<sim::KeptController> kept;
        // Pairs each controller with the bootloader at the same index; both lists are filled
        // together in the constructor and must stay in step.
        for (size_t i = 0; i < controllers.size(); ++i) kept.push_back({*controllers[i], *bootloaders[i]});
        return kept;
    }
    // Declared first and so destroyed last, after the bootloaders that were built on its
    // controllers.
    sim::SimBus bus;
    std::vector<sim::SimController*> controllers;
    std::vector<std::shared_ptr<sim::SimBootloader>> bootloaders;
};

// Each controller is left different: the first untouched, the second in download mode with its own
// memory, the third with another version. A mix-up of their order would show in at least one of
// the checks.
TEST_F(SimStateTest, EachControllerComesBackAsItWasKept) {
    {
        Bench bench(3);
        bench.controllers[1]->PlugIn(sim::SimMode::Download);
        ASSERT_TRUE(bench.bootloaders[1]->LoadMemory({{9, 8, 7, 6}, {5, 4}}));
        bench.controllers[2]->SetVersion(0x0222);
        std::string error;
        ASSERT_TRUE(sim::KeepSimState(path, bench.Kept(), error)) << error;
    }
    Bench bench(3);
    // Read before the restore, as the value the untouched first controller must still have
    // afterwards.
    const auto erased = bench.bootloaders[0]->Memory();
    std::string error;
    ASSERT_TRUE(sim::RestoreSimState(path, bench.Kept(), error)) << error;
    EXPECT_EQ(bench.controllers[0]->Mode(), sim::SimMode::Normal);
    EXPECT_EQ(bench.controllers[1]->Mode(), sim::SimMode::Download);
    EXPECT_EQ(bench.controllers[2]->Mode(), sim::SimMode::Normal);
    EXPECT_EQ(bench.bootloaders[0]->Memory(), erased);
    EXPECT_EQ(bench.bootloaders[1]->Memory(), (std::vector<std::vector<uint8_t>>{{9, 8, 7, 6}, {5, 4}}));
    EXPECT_EQ(bench.controllers[1]->Version(), 0x0123);
    EXPECT_EQ(bench.controllers[2]->Version(), 0x0222);

    // A bus with more controllers than the file keeps: the others stay fresh.
    Bench larger(4);
    ASSERT_TRUE(sim::RestoreSimState(path, larger.Kept(), error)) << error;
    EXPECT_EQ(larger.controllers[1]->Mode(), sim::SimMode::Download);
    EXPECT_EQ(larger.controllers[3]->Mode(), sim::SimMode::Normal);
    EXPECT_EQ(larger.controllers[3]->Version(), 0x0123);
}

TEST_F(SimStateTest, FileOfTheSingleControllerFormIsControllerOnes) {
    // Form 1 has no controller lines; mode, version and regions follow the header directly. It is
    // restored here into a bus of two, where the second controller must stay fresh.
    WriteText("brimlo-sim-state 1\nmode download\nversion 0x0345\nregion 01020304\nregion abcd\n");
    Bench bench(2);
    std::string error;
    ASSERT_TRUE(sim::RestoreSimState(path, bench.Kept(), error)) << error;
    EXPECT_EQ(bench.controllers[0]->Mode(), sim::SimMode::Download);
    EXPECT_EQ(bench.controllers[0]->Version(), 0x0345);
    EXPECT_EQ(bench.bootloaders[0]->Memory(), (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4}, {0xAB, 0xCD}}));
    EXPECT_EQ(bench.controllers[1]->Mode(), sim::SimMode::Normal);
}

TEST_F(SimStateTest, ControllersThatDoNotFitTheBusAreRefusedWithNothingChanged) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;  // after "PATH: "
    };
    const Case cases[] = {
        {"MoreThanTheBusHas",
         "brimlo-sim-state 2\ncontroller 1\nmode download\nversion 1\ncontroller 2\nmode normal\nversion 1\n"
         "controller 3\nmode normal\nversion 1\n",
         "it keeps 3 controllers, the simulator configuration describes 2"},
        {"SecondsRegionsOfAnotherLayout",
         "brimlo-sim-state 2\ncontroller 1\nmode download\nversion 7\nregion 01020304\nregion abcd\n"
         "controller 2\nmode download\nversion 1\nregion 01020304\n",
         "controller 2's regions do not fit the simulator configuration"},
        {"OutOfOrder", "brimlo-sim-state 2\ncontroller 2\nmode normal\nversion 1\n",
         "line 2: controller 1 expected"},
        {"Repeated", "brimlo-sim-state 2\ncontroller 1\nmode normal\nversion 1\ncontroller 1\n",
         "line 5: controller 2 expected"},
        {"LineBeforeAnyController", "brimlo-sim-state 2\nmode normal\ncontroller 1\n",
         "line 2: a line before the first controller line"},
        {"SecondWithoutVersion", "brimlo-sim-state 2\ncontroller 1\nmode normal\nversion 1\ncontroller 2\nmode normal\n",
         "controller 2: mode or version missing"},
        {"NoController", "brimlo-sim-state 2\n", "no controller"},
        {"ControllerLineInTheSingleForm", "brimlo-sim-state 1\ncontroller 1\nmode normal\nversion 1\n",
         "line 2: unknown line"},
    };
    for (const Case& c : cases) {
        WriteText(c.text);
        // Built anew for each case, so a change made by one cannot hide in or spoil the next.
        Bench bench(2);
        const auto erased = bench.bootloaders[0]->Memory();
        std::string error;
        EXPECT_FALSE(sim::RestoreSimState(path, bench.Kept(), error)) << c.name;
        EXPECT_EQ(error, path + ": " + c.error) << c.name;
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(bench.controllers[i]->Mode(), sim::SimMode::Normal) << c.name;
            EXPECT_EQ(bench.controllers[i]->Version(), 0x0123) << c.name;
            EXPECT_EQ(bench.bootloaders[i]->Memory(), erased) << c.name;
        }
    }
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in the list.
struct BadState {
    const char* name;
    const char* text;
    const char* error;  // after "PATH: "
};

// SimStateTest is already a Test, so only the parameter interface is added; TestWithParam would
// bring in Test a second time.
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

// Errors found while reading carry a line number, those about the state as a whole do not. Version
// 0x10000 is one more than 16 bits hold, and 123 is one and a half bytes. The last case reads well
// but has one region where Small() has two.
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

// Both runs send 0x04 and 0x08 and end in normal mode; only the one that also sends 0x06 may take
// the configured 0x0200. A reset alone, even after 0x04, keeps 0x0123.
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
