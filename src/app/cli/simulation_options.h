// The options that run a sub-command against the simulated controller
// instead of the real buses: --simulate [--sim-config FILE].
#pragma once

#include <string>

#include "commands.h"
#include "sim/sim_bootloader.h"
#include "sim/sim_bus.h"

struct SimulationOptions {
    bool simulate = false;
    std::string configPath;  // empty: the simulator's own defaults
};

// Takes --simulate and --sim-config FILE out of `arguments`, leaving the
// others in order. Returns false with `error` set for --sim-config without a
// file name or without --simulate.
bool TakeSimulationOptions(Arguments& arguments, SimulationOptions& options, std::string& error);

// Reads the configuration, adds one HID controller presenting MakerVendorId
// to `bus` and installs the bus. Returns false with `error` set when the
// configuration cannot be read.
bool StartSimulation(const SimulationOptions& options, sim::SimBus& bus, std::string& error);

// Writes the bootloader's memory as Intel HEX, each region's bytes at byte
// address start × bytes per address. Returns false with `error` set when a
// region lies beyond 32-bit addresses or the file cannot be written.
bool WriteSimulatedMemory(sim::SimBootloader& bootloader, const sim::SimConfig& config, const std::string& path,
                          std::string& error);
