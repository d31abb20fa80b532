// A simulated controller's state kept in a file between processes
// (--sim-state): whether it is in normal or download mode, the version it
// shows and its bootloader's memory. A process restores it before anyone
// looks at the bus, so the controller is plugged in as it was when the last
// process ended or it left the bus, and keeps it when it ends, so that an
// update cut off in one process is taken up by the next.
//
// The file is text: a first line "brimlo-sim-state 1", then "mode normal" or
// "mode download", "version 0xHHHH", and one "region HEXBYTES" line per
// configured region in table order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_bootloader.h"
#include "sim/sim_controller.h"

namespace sim {

struct SimState {
    SimMode mode = SimMode::Normal;
    uint16_t version = 0;
    std::vector<std::vector<uint8_t>> memory;  // as SimBootloader::Memory() gives it
};

std::string FormatSimState(const SimState& state);

// Reads the text of a state file. Returns false with `error` set for text
// that is not one (a wrong first line, an unknown or missing line, a bad
// number or hex byte).
bool ParseSimState(const std::string& text, SimState& state, std::string& error);

// Plugs `controller` in with the state in `path` and loads its memory into
// `bootloader`. A missing file leaves the controller as it is (plugged in, in
// normal mode, erased) and succeeds. Returns false with `error` beginning
// with the path when the file cannot be read, is not a state file, or its
// regions do not fit the controller's configuration; nothing is changed then.
bool RestoreSimState(const std::string& path, SimController& controller, SimBootloader& bootloader,
                     std::string& error);

// Writes the controller's mode and version and the bootloader's memory to
// `path`. Returns false with `error` set when the file cannot be written.
bool KeepSimState(const std::string& path, SimController& controller, SimBootloader& bootloader,
                  std::string& error);

}  // namespace sim
