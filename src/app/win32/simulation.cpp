// The simulated controller of Brimlo.exe and its kept state.
#include "app/win32/simulation.h"

#include <memory>
#include <optional>

#include "devman/maker_vendor_id.h"
#include "sim/sim_bus.h"
#include "sim/sim_config.h"
#include "sim/sim_device_host.h"
#include "sim/sim_state.h"

namespace {

// The host is built over the bus and declared after it, so it is destroyed first. The two raw
// pointers refer to objects obtained from the bus and the host and are not deleted here.
struct Simulation {
    sim::SimConfig config;
    sim::SimBus bus;
    std::unique_ptr<sim::SimDeviceHost> host;
    sim::SimController* controller = nullptr;
    sim::SimBootloader* bootloader = nullptr;
    std::string statePath;
    // The mode at the last successful write, or at start-up; empty before that.
    std::optional<sim::SimMode> keptMode;
};

// Lives until process exit: device files may be open on it to the end.
Simulation& TheSimulation() {
    static Simulation simulation;
    return simulation;
}

}  // namespace

// When a file option is repeated, the last one wins. The word after it is taken as the name
// whatever it looks like, so "--sim-config --simulate" names a file and does not turn the
// simulation on.
bool ParseSimulationRequest(int argc, char** argv, SimulationRequest& request, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--simulate") {
            request.simulate = true;
        } else if (argument == "--sim-config" || argument == "--sim-state") {
            if (i + 1 == argc) {
                error = argument + " needs a file name";
                return false;
            }
            (argument == "--sim-config" ? request.configPath : request.statePath) = argv[++i];
        }
    }
    // Checked after the loop, so --simulate may stand before or after the file options.
    if (!request.simulate && (!request.configPath.empty() || !request.statePath.empty())) {
        error = "--sim-config and --sim-state need --simulate";
        return false;
    }
    return true;
}

bool StartSimulatedController(const SimulationRequest& request, std::string& error) {
    Simulation& simulation = TheSimulation();
    if (!request.configPath.empty() && !sim::LoadSimConfig(request.configPath, simulation.config, error))
        return false;
    // The controller must be on the bus before the host is asked for its bootloader, and restoring
    // the state needs both.
    simulation.controller = &simulation.bus.AddController(simulation.config, static_cast<uint16_t>(MakerVendorId));
    simulation.host = std::make_unique<sim::SimDeviceHost>(simulation.bus);
    simulation.bootloader = &simulation.host->Bootloader(*simulation.controller);
    if (!request.statePath.empty() &&
        !sim::RestoreSimState(request.statePath, *simulation.controller, *simulation.bootloader, error))
        return false;
    // Stored only once the restore has succeeded, so a state file that could not be read is never
    // overwritten by KeepSimulatedController.
    simulation.statePath = request.statePath;
    simulation.keptMode = simulation.controller->Mode();
    // Installed last, so a failed start leaves nothing installed.
    simulation.bus.Install();
    return true;
}

bool KeepSimulatedController(bool force, std::string& error) {
    Simulation& simulation = TheSimulation();
    if (simulation.controller == nullptr || simulation.statePath.empty()) return true;
    // Read once, before the write: if the mode moves on meanwhile, the next call sees a difference
    // and writes again.
    const sim::SimMode mode = simulation.controller->Mode();
    if (!force && simulation.keptMode == mode) return true;
    if (!sim::KeepSimState(simulation.statePath, *simulation.controller, *simulation.bootloader, error)) return false;
    // Reached only after a successful write, so a failed one is tried again on the next call.
    simulation.keptMode = mode;
    return true;
}
