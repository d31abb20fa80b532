// Brimlo.exe --simulate [--sim-config FILE] [--sim-state FILE]: the tool runs
// against one simulated HID controller instead of the real buses, for demos
// and tests. With --sim-state the controller is plugged in as the file
// describes, and the file follows the controller: it is written whenever the
// controller is seen in another mode and when the tool ends, so that an
// update cut off by a killed process is taken up by the next one, as a real
// controller left in download mode would be.
#pragma once

#include <string>

struct SimulationRequest {
    bool simulate = false;
    std::string configPath;
    std::string statePath;
};

// Reads the options from the program's arguments (the program name first).
// Other arguments are left alone. Returns false with `error` set for an
// option without its file, or a file option without --simulate.
bool ParseSimulationRequest(int argc, char** argv, SimulationRequest& request, std::string& error);

// Puts the simulated controller on the bus. Returns false with `error` set
// when the configuration or the state file cannot be read; nothing is then
// installed.
bool StartSimulatedController(const SimulationRequest& request, std::string& error);

// Writes the state file when the controller's mode changed since it was last
// written (always when `force`). Does nothing without --sim-state. Returns
// false with `error` set when the file cannot be written.
bool KeepSimulatedController(bool force, std::string& error);
