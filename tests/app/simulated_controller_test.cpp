// The simulated controller of --simulate: which options each front end
// takes and how a bad one is refused, and the state file that is written
// only when the controller's mode changed, unless forced.
#include "app/simulated_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

// One row of the option table: the arguments go in with a mask of accepted options, and the
// outcome, the arguments left over and the exact error text come back.
struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    // Bits for the file options this front end takes. --simulate and --sim-config have no bit
    // here: the rows with a mask of 0 still have them recognised.
    unsigned accepted;
    bool taken;
    std::vector<std::string> rest;  // what is left, or the arguments unchanged when refused
    const char* error;
};

// An option outside the mask is not an error: with mask 0, "--simulate --sim-state s.txt" succeeds
// and leaves "--sim-state s.txt" for the caller's own parser. A recognised option without its file
// name, or without --simulate, refuses the whole call.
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

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name when a
// case fails, instead of the raw bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class TakeSimulationOptionsTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(TakeSimulationOptionsTest, TakesOrRefuses) {
    const OptionCase& c = GetParam();
    // The call removes what it takes from the vector in place, so it works on a copy and the table
    // row stays as it is.
    std::vector<std::string> arguments = c.arguments;
    SimulationOptions options;
    std::string error;
    EXPECT_EQ(TakeSimulationOptions(arguments, c.accepted, options, error), c.taken);
    // For a refused row this holds the full original list, so it also proves that nothing was
    // removed before the error was found.
    EXPECT_EQ(arguments, c.rest);
    EXPECT_EQ(error, c.error);
    // ConfigWithoutFile does contain --simulate, yet the refusal must not leave the simulation
    // switched on.
    if (!c.taken) {
        EXPECT_FALSE(options.simulate);
    }
}

// The row's name becomes part of the test's name, so each must be unique and made of characters
// GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Cases, TakeSimulationOptionsTest, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& each) { return std::string(each.param.name); });

// --sim-memory-out stands before --simulate here: whether an option lacks --simulate can be
// decided only after the whole list has been read.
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
        // The state file does not exist yet, and that must not keep the simulation from starting.
        ASSERT_TRUE(simulation.Start(options, error)) << error;

        // Having nothing to write counts as success, so the return value alone does not tell
        // whether a file was written; the test looks for the file itself.
        ASSERT_TRUE(simulation.KeepState(false, error)) << error;
        EXPECT_FALSE(std::filesystem::exists(path)) << "written without a change";
        ASSERT_TRUE(simulation.KeepState(true, error)) << error;
        EXPECT_TRUE(std::filesystem::exists(path));

        // The forced write left a file behind. Without removing it, the check below would pass
        // even if the mode change wrote nothing.
        std::filesystem::remove(path);
        simulation.Controller().PlugIn(sim::SimMode::Download);
        ASSERT_TRUE(simulation.KeepState(false, error)) << error;
        EXPECT_TRUE(std::filesystem::exists(path)) << "not written after the switch to download mode";
    }

    // A second process finds the controller as the first left it.
    SimulatedController next;
    // Same options as before, but now the state file exists, so its download mode replaces the
    // normal mode of a fresh start.
    ASSERT_TRUE(next.Start(options, error)) << error;
    EXPECT_EQ(next.Controller().Mode(), sim::SimMode::Download);
    std::filesystem::remove(path);
}

// Start and KeepState both succeed without doing anything, even when the write is forced, so a
// caller need not ask first whether --simulate was given.
TEST(SimulatedController, WithoutSimulateNothingStarts) {
    SimulatedController simulation;
    std::string error;
    ASSERT_TRUE(simulation.Start(SimulationOptions{}, error));
    EXPECT_FALSE(simulation.Started());
    EXPECT_TRUE(simulation.KeepState(true, error));
}

}  // namespace
