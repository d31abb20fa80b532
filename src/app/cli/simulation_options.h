// The simulation options of brimlo-cli's sub-commands
// (app/simulated_controller.h): taken from a sub-command's arguments with a
// message and the usage line for a bad one, and --sim-memory-out written
// after the run.
#pragma once

#include <string>

#include "app/simulated_controller.h"
#include "commands.h"

// Takes --simulate, --sim-config and the file options in `accepted` out of
// `arguments`. For a bad one prints its message and the usage line and
// returns false; the sub-command then exits with kExitUsage.
bool TakeSimulationArguments(Arguments& arguments, unsigned accepted, SimulationOptions& options,
                             const char* usage);

// For a sub-command whose only arguments are --simulate and --sim-config:
// takes them and starts the simulated controller. Returns kExitSuccess to go
// on, kExitUsage (with the usage line) for other arguments or a bad option,
// or kExitFailure (with a message) when the simulation cannot start.
int StartSimulationOnly(const Arguments& arguments, const char* usage, SimulatedController& simulation);

// Writes the simulated controller's memory as Intel HEX to `path`. Does
// nothing when `path` is empty or nothing was simulated. Returns false with
// `error` beginning with the path when a region lies beyond 32-bit addresses
// or the file cannot be written.
bool WriteSimulatedMemory(SimulatedController& simulation, const std::string& path, std::string& error);
