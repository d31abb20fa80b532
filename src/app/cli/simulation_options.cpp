// --simulate and --sim-config for brimlo-cli.
#include "simulation_options.h"

#include "devman/maker_vendor_id.h"
#include "sim/sim_config.h"

bool TakeSimulationOptions(Arguments& arguments, SimulationOptions& options, std::string& error) {
    Arguments rest;
    bool configGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--simulate") {
            options.simulate = true;
        } else if (arguments[i] == "--sim-config") {
            if (i + 1 == arguments.size()) {
                error = "--sim-config needs a file name";
                return false;
            }
            options.configPath = arguments[++i];
            configGiven = true;
        } else {
            rest.push_back(arguments[i]);
        }
    }
    if (configGiven && !options.simulate) {
        error = "--sim-config needs --simulate";
        return false;
    }
    arguments = std::move(rest);
    return true;
}

bool StartSimulation(const SimulationOptions& options, sim::SimBus& bus, std::string& error) {
    sim::SimConfig config;
    if (!options.configPath.empty() && !sim::LoadSimConfig(options.configPath, config, error)) return false;
    bus.AddController(config, static_cast<uint16_t>(MakerVendorId));
    bus.Install();
    return true;
}
