// The simulation options of brimlo-cli's sub-commands.
#include "simulation_options.h"

#include "cli_support.h"

// Gives sub-commands one way to take simulation options, start the simulation and save its memory.
// Bad options and a failed start are reported here, while WriteSimulatedMemory hands its error
// text back to the caller.
bool TakeSimulationArguments(Arguments& arguments, unsigned accepted, SimulationOptions& options,
                             const char* usage) {
    std::string error;
    if (TakeSimulationOptions(arguments, accepted, options, error)) return true;
    Fail(error);
    Usage(usage);
    return false;
}

int StartSimulationOnly(const Arguments& arguments, const char* usage, SimulatedController& simulation) {
    Arguments rest = arguments;
    SimulationOptions options;
    // Passing 0 accepts none of the file options, and whatever is left in `rest` afterwards is a
    // usage error.
    if (!TakeSimulationArguments(rest, 0, options, usage)) return kExitUsage;
    if (!rest.empty()) return Usage(usage);
    std::string error;
    if (!simulation.Start(options, error)) return Fail(error);
    return kExitSuccess;
}

bool WriteSimulatedMemory(SimulatedController& simulation, const std::string& path, std::string& error) {
    if (path.empty() || !simulation.Started()) return true;
    std::string hex;
    if (!simulation.MemoryHex(hex, error)) {
        error = path + ": " + error;
        return false;
    }
    return WriteWholeFile(path, hex, error);
}
