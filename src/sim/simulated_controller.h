// The simulated controllers that --simulate puts on the bus in place of the
// real ones, for both front ends: the command-line options, the start (the
// configuration, every controller it describes, each of its flavour
// presenting MakerVendorId at its own location, the device host and their
// bootloaders, the state kept in a file), the state file that follows the
// controllers between processes, and each one's memory as Intel HEX.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    // the configuration and adds every controller it describes (one with the
    // simulator's defaults when there is no file), in its order, each of its
    // own flavour (HID unless it says pipe) presenting MakerVendorId, plugged
    // in in `mode` at its own location; makes the device host and a
    // bootloader for each, plugs them in as the state file describes when
    // there is one, and installs the bus. Returns false with `error` set when
    // the configuration or the state file cannot be read; nothing is then
    // installed. Call it once.
    bool Start(const SimulationOptions& options, std::string& error, sim::SimMode mode = sim::SimMode::Normal);

    // Whether Start put controllers on the bus, and how many.
    bool Started() const { return !controllers_.empty(); }
    size_t Count() const { return controllers_.size(); }

    // Controller `index` and its bootloader, after a Start that put it on the
    // bus: index 0 is the one of [controller], index N - 1 the one of
    // [controller N].
    sim::SimController& Controller(size_t index = 0) { return *controllers_.at(index); }
    sim::SimBootloader& Bootloader(size_t index = 0) { return *bootloaders_.at(index); }

    // The index of the controller plugged in at `location` (sim::SimController::Location);
    // none when no controller is there.
    std::optional<size_t> IndexAt(std::string_view location) const;

    // Writes the state file when a controller's mode changed since it was
    // last read or written (always when `force`). Does nothing before Start or
    // without a state file. Returns false with `error` set when the file
    // cannot be written.
    bool KeepState(bool force, std::string& error);

    // The memory of controller `index`'s bootloader as Intel HEX, each
    // region's bytes at byte address start × bytes per address; after Start.
    // Returns false with `error` set when a region lies beyond 32-bit
    // addresses.
    bool MemoryHex(size_t index, std::string& hex, std::string& error);
    // The same for the first controller.
    bool MemoryHex(std::string& hex, std::string& error) { return MemoryHex(0, hex, error); }

    // Writes MemoryHex whole to `path` (os/whole_file.h); with several
    // controllers, one file each at MemoryOutPathAt(path, location). Does
    // nothing when `path` is empty or nothing was simulated. Returns false
    // with `error` beginning with the path when a region lies beyond 32-bit
    // addresses, two locations give one file name or a file cannot be
    // written.
    bool WriteMemory(const std::string& path, std::string& error);

private:
    bool WriteOneMemory(size_t index, const std::string& path, std::string& error);

    std::vector<sim::SimConfig> configs_;
    sim::SimBus bus_;
    // Declared after the bus: it goes before the bus it serves.
    std::unique_ptr<sim::SimDeviceHost> host_;
    std::vector<sim::SimController*> controllers_;
    std::vector<sim::SimBootloader*> bootloaders_;
    std::string statePath_;
    std::vector<sim::SimMode> keptModes_;  // empty until the state was first read or written
};

// The memory file of the controller at `location` when --sim-memory-out names
// `path` and several controllers run: `path` with "." and the location put
// before the file name's extension ("out.hex" at "sim-2": "out.sim-2.hex"),
// each character of the location other than a letter, digit, ".", "-" or "_"
// written as "_", so that no location can name another folder.
std::string MemoryOutPathAt(const std::string& path, const std::string& location);

