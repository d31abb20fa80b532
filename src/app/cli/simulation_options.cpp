// --simulate and --sim-config for brimlo-cli.
#include "simulation_options.h"

#include "cli_support.h"
#include "devman/maker_vendor_id.h"
#include "firmware/intel_hex_writer.h"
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

bool WriteSimulatedMemory(sim::SimBootloader& bootloader, const sim::SimConfig& config, const std::string& path,
                          std::string& error) {
    const auto memory = bootloader.Memory();
    IntelHexWriter writer;
    for (size_t i = 0; i < memory.size() && i < config.regions.size(); ++i) {
        const uint64_t address = static_cast<uint64_t>(config.regions[i].start) * bootloader.BytesPerAddress();
        if (memory[i].empty()) continue;
        if (address > UINT32_MAX || !writer.Add(static_cast<uint32_t>(address), memory[i].data(), memory[i].size())) {
            error = path + ": region " + std::to_string(i + 1) + " lies beyond the 32-bit byte addresses";
            return false;
        }
    }
    return WriteWholeFile(path, writer.Finish(), error);
}
