// The simulated controllers' state kept in a file between processes
// (--sim-state): for each controller whether it is in normal or download
// mode, the version it shows and its bootloader's memory. A process restores
// it before anyone looks at the bus, so each controller is plugged in as it
// was when the last process ended or it left the bus, and keeps it when it
// ends, so that an update cut off in one process is taken up by the next.
//
// The file is text: a first line "brimlo-sim-state 2", then for controller
// 1, 2, ... in order a line "controller N" followed by "mode normal" or
// "mode download", "version 0xHHHH", and one "region HEXBYTES" line per
// configured region in table order. A file of the earlier single-controller
// form (first line "brimlo-sim-state 1", then the lines of one controller
// without a "controller" line) is read as the state of controller 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_bootloader.h"
#include "sim/sim_controller.h"

namespace sim {

// One controller's state.
struct SimState {
    SimMode mode = SimMode::Normal;
    uint16_t version = 0;
    std::vector<std::vector<uint8_t>> memory;  // as SimBootloader::Memory() gives it
};

// A controller whose state is kept, with its bootloader.
struct KeptController {
    SimController& controller;
    SimBootloader& bootloader;
};

// The text of a state file of `controllers`, controller 1 first.
std::string FormatSimState(const std::vector<SimState>& controllers);

// Reads the text of a state file of either form into `controllers`,
// controller 1 first. Returns false with `error` set for text that is not
// one (a wrong first line, an unknown or missing line, controllers out of
// order, a bad number or hex byte); `controllers` is then unchanged.
bool ParseSimState(const std::string& text, std::vector<SimState>& controllers, std::string& error);

// Plugs each of `controllers` in with its state in `path` and loads its
// memory into its bootloader. A missing file leaves them as they are
// (plugged in, in normal mode, erased) and succeeds, as does a file that
// keeps fewer controllers than given for those it does not keep. Returns
// false with `error` beginning with the path when the file cannot be read,
// is not a state file, keeps more controllers than given, or a controller's
// regions do not fit its configuration; nothing is changed then.
bool RestoreSimState(const std::string& path, const std::vector<KeptController>& controllers, std::string& error);

// Writes the mode, version and memory of each of `controllers` to `path`.
// Returns false with `error` set when the file cannot be written.
bool KeepSimState(const std::string& path, const std::vector<KeptController>& controllers, std::string& error);

// The same for a single controller.
bool RestoreSimState(const std::string& path, SimController& controller, SimBootloader& bootloader,
                     std::string& error);
bool KeepSimState(const std::string& path, SimController& controller, SimBootloader& bootloader,
                  std::string& error);

}  // namespace sim
