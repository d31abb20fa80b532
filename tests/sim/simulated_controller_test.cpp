// The simulated controllers of --simulate: which options each front end
// takes and how a bad one is refused, every configured controller started
// and found by index or location with its own memory, and the state file
// that is written only when a controller's mode changed, unless forced.
#include "sim/simulated_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "os/device_interface_list.h"
#include "os/hid_bus.h"

namespace {

struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    unsigned accepted;
    bool taken;
    std::vector<std::string> rest;  // what is left, or the arguments unchanged when refused
    const char* error;
};

const OptionCase kOptionCases[] = {
    {"NoneGiven", {"FILE.tfw", "--yes"}, kSimStateOption, true, {"FILE.tfw", "--yes"}, ""},
    {"AllTakenOthersKeptInOrder",
     {"a", "--simulate", "--sim-config", "c.ini", "b", "--sim-state", "s.txt", "--sim-memory-out", "m.hex", "c"},
     kSimStateOption | kSimMemoryOutOption, true, {"a", "b", "c"}, ""},
    {"FileOptionNotAcceptedIsLeft", {"--simulate", "--sim-state", "s.txt"}, 0, true, {"--sim-state", "s.txt"}, ""},
    {"ConfigWithoutFile", {"--simulate", "--sim-config"}, 0, false, {"--simulate", "--sim-config"},
     "--sim-config needs a file name"},
    {"StateWithoutFile", {"--simulate", "--sim-state"}, kSimStateOption, false, {"--simulate", "--sim-state"},
     "--sim-state needs a file name"},
    {"ConfigWithoutSimulate", {"--sim-config", "c.ini", "x"}, 0, false, {"--sim-config", "c.ini", "x"},
     "--sim-config needs --simulate"},
    {"MemoryOutWithoutSimulateNamesIt", {"--sim-memory-out", "m.hex", "--sim-state", "s.txt"},
     kSimStateOption | kSimMemoryOutOption, false, {"--sim-memory-out", "m.hex", "--sim-state", "s.txt"},
     "--sim-memory-out needs --simulate"},
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class TakeSimulationOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(TakeSimulationOptionsTest, TakesOrRefuses) {
    const OptionCase& c = GetParam();
    std::vector<std::string> arguments = c.arguments;
    SimulationOptions options;
    std::string error;
    EXPECT_EQ(TakeSimulationOptions(arguments, c.accepted, options, error), c.taken);
    EXPECT_EQ(arguments, c.rest);
    EXPECT_EQ(error, c.error);
    if (!c.taken) {
        EXPECT_FALSE(options.simulate);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TakeSimulationOptionsTest, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& each) { return std::string(each.param.name); });

TEST(TakeSimulationOptions, KeepsTheFiles) {
    std::vector<std::string> arguments = {"--sim-memory-out", "m.hex", "--simulate", "--sim-state", "s.txt",
                                          "--sim-config", "c.ini"};
    SimulationOptions options;
    std::string error;
    ASSERT_TRUE(TakeSimulationOptions(arguments, kSimStateOption | kSimMemoryOutOption, options, error));
    EXPECT_TRUE(options.simulate);
    EXPECT_EQ(options.configPath, "c.ini");
    EXPECT_EQ(options.statePath, "s.txt");
    EXPECT_EQ(options.memoryOutPath, "m.hex");
}

TEST(SimulatedController, StateFileWrittenOnAModeChangeOrWhenForced) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("brimlo-simulated-controller-" + std::to_string(std::random_device{}()));
    std::filesystem::remove(path);
    SimulationOptions options;
    options.simulate = true;
    options.statePath = path.string();
    std::string error;
    {
        SimulatedController simulation;
        ASSERT_TRUE(simulation.Start(options, error)) << error;

        ASSERT_TRUE(simulation.KeepState(false, error)) << error;
        EXPECT_FALSE(std::filesystem::exists(path)) << "written without a change";
        ASSERT_TRUE(simulation.KeepState(true, error)) << error;
        EXPECT_TRUE(std::filesystem::exists(path));

        std::filesystem::remove(path);
        simulation.Controller().PlugIn(sim::SimMode::Download);
        ASSERT_TRUE(simulation.KeepState(false, error)) << error;
        EXPECT_TRUE(std::filesystem::exists(path)) << "not written after the switch to download mode";
    }

    // A second process finds the controller as the first left it.
    SimulatedController next;
    ASSERT_TRUE(next.Start(options, error)) << error;
    EXPECT_EQ(next.Controller().Mode(), sim::SimMode::Download);
    std::filesystem::remove(path);
}

// A file of the test's own, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string& text = {}) {
        path = (std::filesystem::temp_directory_path() /
                ("brimlo-simulated-" + std::to_string(std::random_device{}()))).string();
        if (!text.empty()) std::ofstream(path, std::ios::binary) << text;
    }
    ~TempFile() { std::filesystem::remove(path); }
    std::string path;
};

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Three controllers: two HID ones, one of them at a port of its own with a
// serial number, and a vendor-pipe one, each with its own regions.
const char* const kThreeControllers =
    "[bootloader]\nfamily = 1\nregion = 1, 0x0000, 4\n"
    "[controller 2]\nlocation = bench-left\nserial = PANEL-2\n"
    "[bootloader 2]\nfamily = 1\nregion = 1, 0x0100, 2\n"
    "[controller 3]\nflavour = pipe\n"
    "[link 3]\nreenumerate_ms = 0\n";

TEST(SimulatedController, StartsEveryConfiguredControllerEachAtItsOwnPort) {
    TempFile config(kThreeControllers);
    SimulationOptions options;
    options.simulate = true;
    options.configPath = config.path;
    SimulatedController simulation;
    std::string error;
    ASSERT_TRUE(simulation.Start(options, error, sim::SimMode::Download)) << error;
    ASSERT_EQ(simulation.Count(), 3u);
    EXPECT_EQ(simulation.Controller(0).Location(), "sim-1");
    EXPECT_EQ(simulation.Controller(1).Location(), "bench-left");
    EXPECT_EQ(simulation.Controller(1).SerialNumber(), "PANEL-2");
    EXPECT_EQ(simulation.Controller(2).Location(), "sim-3");
    EXPECT_EQ(simulation.Controller(2).Flavour(), sim::SimFlavour::VendorPipe);
    EXPECT_EQ(&simulation.Controller(), &simulation.Controller(0));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(simulation.Controller(i).Mode(), sim::SimMode::Download) << i;
    EXPECT_EQ(simulation.IndexAt("bench-left"), std::optional<size_t>(1));
    EXPECT_EQ(simulation.IndexAt("sim-3"), std::optional<size_t>(2));
    EXPECT_EQ(simulation.IndexAt("sim-2"), std::nullopt);

    // The bus is installed: the platform layer lists every bootloader.
    os::HidLibrary library;
    ASSERT_TRUE(library.Load());
    os::DeviceInterfaceList list;
    ASSERT_TRUE(list.Open(os::InterfaceBus::Hid, library.InterfaceClass()));
    std::vector<std::string> locations;
    for (uint32_t i = 0; i < 3 && list.SelectDevice(i); ++i) {
        std::string location;
        list.DeviceLocation(location);
        locations.push_back(location);
    }
    EXPECT_EQ(locations, (std::vector<std::string>{"sim-1", "bench-left", "sim-3"}));

    // Each controller's memory as Intel HEX, at its own addresses.
    ASSERT_TRUE(simulation.Bootloader(1).LoadMemory({{0x12, 0x34}}));
    std::string first, second;
    ASSERT_TRUE(simulation.MemoryHex(0, first, error)) << error;
    ASSERT_TRUE(simulation.MemoryHex(1, second, error)) << error;
    EXPECT_EQ(first, ":04000000FFFFFFFF00\r\n:00000001FF\r\n");
    EXPECT_EQ(second, ":020100001234B7\r\n:00000001FF\r\n");
    std::string same;
    ASSERT_TRUE(simulation.MemoryHex(same, error)) << error;
    EXPECT_EQ(same, first);

    // --sim-memory-out gives each controller a file of its own.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("brimlo-memory-out-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(simulation.WriteMemory((folder / "out.hex").string(), error)) << error;
    EXPECT_EQ(ReadAll(folder / "out.sim-1.hex"), first);
    EXPECT_EQ(ReadAll(folder / "out.bench-left.hex"), second);
    EXPECT_TRUE(std::filesystem::exists(folder / "out.sim-3.hex"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.hex"));
    std::filesystem::remove_all(folder);
}

TEST(SimulatedController, MemoryOutPathPutsTheLocationBeforeTheExtension) {
    const struct {
        const char* path;
        const char* location;
        const char* expected;
    } cases[] = {
        {"out.hex", "sim-2", "out.sim-2.hex"},
        {"dir.d/out", "1-2.3", "dir.d/out.1-2.3"},
        {"dir/.hex", "sim-1", "dir/.hex.sim-1"},
        {"out.hex", "../../etc/x", "out..._.._etc_x.hex"},
        {"C:\\m\\out.hex", "a:b", "C:\\m\\out.a_b.hex"},
    };
    for (const auto& c : cases) EXPECT_EQ(MemoryOutPathAt(c.path, c.location), c.expected) << c.path << " " << c.location;
}

TEST(SimulatedController, EveryControllersStateIsKeptAndTakenUpByTheNextProcess) {
    TempFile config(kThreeControllers);
    TempFile state;
    SimulationOptions options;
    options.simulate = true;
    options.configPath = config.path;
    options.statePath = state.path;
    std::string error;
    {
        SimulatedController simulation;
        ASSERT_TRUE(simulation.Start(options, error)) << error;
        simulation.Controller(2).PlugIn(sim::SimMode::Download);
        std::vector<std::vector<uint8_t>> memory = simulation.Bootloader(2).Memory();
        memory[0][0] = 0x5A;
        ASSERT_TRUE(simulation.Bootloader(2).LoadMemory(memory));
        ASSERT_TRUE(simulation.KeepState(false, error)) << error;
        EXPECT_TRUE(std::filesystem::exists(state.path)) << "not written after controller 3 changed its mode";
    }
    SimulatedController next;
    ASSERT_TRUE(next.Start(options, error)) << error;
    EXPECT_EQ(next.Controller(0).Mode(), sim::SimMode::Normal);
    EXPECT_EQ(next.Controller(1).Mode(), sim::SimMode::Normal);
    EXPECT_EQ(next.Controller(2).Mode(), sim::SimMode::Download);
    EXPECT_EQ(next.Bootloader(2).Memory()[0][0], 0x5A);
    EXPECT_EQ(next.Bootloader(0).Memory()[0][0], 0xFF);

    // A state file written for one controller before is controller 1's.
    TempFile single("brimlo-sim-state 1\nmode download\nversion 0x0456\nregion 01020304\n");
    options.statePath = single.path;
    SimulatedController older;
    ASSERT_TRUE(older.Start(options, error)) << error;
    EXPECT_EQ(older.Controller(0).Mode(), sim::SimMode::Download);
    EXPECT_EQ(older.Controller(0).Version(), 0x0456);
    EXPECT_EQ(older.Controller(1).Mode(), sim::SimMode::Normal);
}

TEST(SimulatedController, BadConfigurationOrStateStartsNothing) {
    TempFile clash("[controller]\nlocation = sim-2\n[controller 2]\n");
    SimulationOptions options;
    options.simulate = true;
    options.configPath = clash.path;
    std::string error;
    SimulatedController simulation;
    EXPECT_FALSE(simulation.Start(options, error));
    EXPECT_EQ(error, clash.path + ": line 2: controllers 1 and 2 are both at location sim-2");
    EXPECT_FALSE(simulation.Started());

    TempFile two("[controller 2]\n");
    TempFile state("brimlo-sim-state 2\ncontroller 1\nmode normal\nversion 1\ncontroller 2\nmode normal\n"
                   "version 1\ncontroller 3\nmode normal\nversion 1\n");
    options.configPath = two.path;
    options.statePath = state.path;
    SimulatedController refused;
    EXPECT_FALSE(refused.Start(options, error));
    EXPECT_EQ(error, state.path + ": it keeps 3 controllers, the simulator configuration describes 2");
    EXPECT_FALSE(refused.Started());
    EXPECT_EQ(refused.Count(), 0u);
}

TEST(SimulatedController, WithoutSimulateNothingStarts) {
    SimulatedController simulation;
    std::string error;
    ASSERT_TRUE(simulation.Start(SimulationOptions{}, error));
    EXPECT_FALSE(simulation.Started());
    EXPECT_TRUE(simulation.KeepState(true, error));
}

}  // namespace
