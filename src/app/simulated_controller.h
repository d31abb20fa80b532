// The simulated controller that --simulate puts on the bus in place of the
// real ones, for both front ends: its command-line options, its start (the
// configuration, one controller of its flavour presenting MakerVendorId, the device
// host and its bootloader, the state kept in a file), the state file that
// follows the controller between processes, and its memory as Intel HEX.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_bootloader.h"
#include "sim/sim_bus.h"
#include "sim/sim_config.h"
#include "sim/sim_device_host.h"

struct SimulationOptions {
    bool simulate = false;
    std::string configPath;     // --sim-config; empty: the simulator's own defaults
    std::string statePath;      // --sim-state; empty: no kept state
    std::string memoryOutPath;  // --sim-memory-out; empty: no memory written
};

// The file options a program accepts beside --simulate and --sim-config.
enum SimulationFileOption : unsigned {
    kSimStateOption = 1u << 0,      // --sim-state FILE
    kSimMemoryOutOption = 1u << 1,  // --sim-memory-out FILE
};

// Takes --simulate, --sim-config FILE and the file options named in
// `accepted` out of `arguments`, leaving the others in order. Returns false
// with `error` set for a file option without its file name ("--sim-config
// needs a file name") or without --simulate ("--sim-config needs
// --simulate"); `arguments` is then unchanged.
bool TakeSimulationOptions(std::vector<std::string>& arguments, unsigned accepted, SimulationOptions& options,
                           std::string& error);

class SimulatedController {
public:
    SimulatedController() = default;
    SimulatedController(const SimulatedController&) = delete;
    SimulatedController& operator=(const SimulatedController&) = delete;

    // Without `options.simulate`, does nothing and succeeds. Otherwise reads
    // the configuration, adds one controller of its flavour (HID unless it
    // says pipe) presenting MakerVendorId,
    // plugged in in `mode`, makes its device host and bootloader, plugs it in
    // as the state file describes when there is one, and installs the bus.
    // Returns false with `error` set when the configuration or the state file
    // cannot be read; nothing is then installed. Call it once.
    bool Start(const SimulationOptions& options, std::string& error, sim::SimMode mode = sim::SimMode::Normal);

    // Whether Start put a controller on the bus.
    bool Started() const { return controller_ != nullptr; }
    // The controller, after a Start that put it on the bus.
    sim::SimController& Controller() { return *controller_; }

    // Writes the state file when the controller's mode changed since it was
    // last read or written (always when `force`). Does nothing before Start or
    // without a state file. Returns false with `error` set when the file
    // cannot be written.
    bool KeepState(bool force, std::string& error);

    // The bootloader's memory as Intel HEX, each region's bytes at byte
    // address start × bytes per address; after Start. Returns false with
    // `error` set when a region lies beyond 32-bit addresses.
    bool MemoryHex(std::string& hex, std::string& error);

private:
    sim::SimConfig config_;
    sim::SimBus bus_;
    // Declared after the bus: it goes before the bus it serves.
    std::unique_ptr<sim::SimDeviceHost> host_;
    sim::SimController* controller_ = nullptr;
    sim::SimBootloader* bootloader_ = nullptr;
    std::string statePath_;
    std::optional<sim::SimMode> keptMode_;
};
