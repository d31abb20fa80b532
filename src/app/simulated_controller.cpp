// The simulated controller of --simulate: its options, its start, its kept
// state and its memory, the same for brimlo-cli and Brimlo.exe.
#include "app/simulated_controller.h"

#include "devman/maker_vendor_id.h"
#include "firmware/intel_hex_writer.h"
#include "sim/sim_state.h"

namespace {

// Takes the simulation options off a command line and runs the simulated controllers they
// describe. The class keeps parallel vectors, so one index picks a controller, its bootloader and
// its configuration, and their order must stay the same. Start fills them; KeepState then writes
// the state file when a mode has changed, and WriteMemory turns the bootloaders' regions into
// Intel HEX through WriteOneMemory and MemoryHex. Both succeed without doing anything until Start
// has put controllers on the bus.
struct FileOption {
    const char* name;
    unsigned flag;  // 0: always accepted
    std::string SimulationOptions::*path;
};

constexpr FileOption kFileOptions[] = {
    {"--sim-config", 0, &SimulationOptions::configPath},
    {"--sim-state", kSimStateOption, &SimulationOptions::statePath},
    {"--sim-memory-out", kSimMemoryOutOption, &SimulationOptions::memoryOutPath},
};

// An option whose flag is missing from `accepted` is not found, so the caller leaves it among the
// ordinary arguments.
const FileOption* FindFileOption(const std::string& argument, unsigned accepted) {
    for (const FileOption& option : kFileOptions)
        if (argument == option.name && (option.flag == 0 || (accepted & option.flag) != 0)) return &option;
    return nullptr;
}

}  // namespace

bool TakeSimulationOptions(std::vector<std::string>& arguments, unsigned accepted, SimulationOptions& options,
                           std::string& error) {
    std::vector<std::string> rest;
    // Changes go into copies that are moved over only at the end, so a failure leaves `options` as
    // it was too.
    SimulationOptions taken = options;
    const FileOption* firstGiven = nullptr;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--simulate") {
            taken.simulate = true;
        } else if (const FileOption* option = FindFileOption(arguments[i], accepted)) {
            if (i + 1 == arguments.size()) {
                error = arguments[i] + " needs a file name";
                return false;
            }
            // The next argument is taken whatever it looks like: in "--sim-config --simulate" the
            // file name is "--simulate", and that word does not switch the simulation on. When an
            // option is given twice, the last file name wins.
            taken.*option->path = arguments[++i];
            if (firstGiven == nullptr) firstGiven = option;
        } else {
            rest.push_back(arguments[i]);
        }
    }
    // Tested after the loop, because --simulate may follow the file option that needs it.
    if (firstGiven != nullptr && !taken.simulate) {
        error = std::string(firstGiven->name) + " needs --simulate";
        return false;
    }
    options = std::move(taken);
    arguments = std::move(rest);
    return true;
}

bool SimulatedController::Start(const SimulationOptions& options, std::string& error, sim::SimMode mode) {
    if (!options.simulate) return true;
    if (!options.configPath.empty() && !sim::LoadSimConfig(options.configPath, config_, error)) return false;
    sim::SimController& controller = bus_.AddController(
        config_, static_cast<uint16_t>(MakerVendorId), config_.vendorPipe ? sim::SimFlavour::VendorPipe : sim::SimFlavour::Hid);
    if (mode != sim::SimMode::Normal) controller.PlugIn(mode);
    host_ = std::make_unique<sim::SimDeviceHost>(bus_);
    sim::SimBootloader& bootloader = host_->Bootloader(controller);
    if (!options.statePath.empty() && !sim::RestoreSimState(options.statePath, controller, bootloader, error)) {
        host_.reset();
        return false;
    }
    controller_ = &controller;
    bootloader_ = &bootloader;
    statePath_ = options.statePath;
    keptMode_ = controller.Mode();
    bus_.Install();
    return true;
}

bool SimulatedController::KeepState(bool force, std::string& error) {
    if (controller_ == nullptr || statePath_.empty()) return true;
    const sim::SimMode mode = controller_->Mode();
    if (!force && keptMode_ == mode) return true;
    if (!sim::KeepSimState(statePath_, *controller_, *bootloader_, error)) return false;
    keptMode_ = mode;
    return true;
}

bool SimulatedController::MemoryHex(std::string& hex, std::string& error) {
    const auto memory = bootloader_->Memory();
    IntelHexWriter writer;
    for (size_t i = 0; i < memory.size() && i < config_.regions.size(); ++i) {
        const uint64_t address = static_cast<uint64_t>(config_.regions[i].start) * bootloader_->BytesPerAddress();
        if (memory[i].empty()) continue;
        if (address > UINT32_MAX || !writer.Add(static_cast<uint32_t>(address), memory[i].data(), memory[i].size())) {
            error = "region " + std::to_string(i + 1) + " lies beyond the 32-bit byte addresses";
            return false;
        }
    }
    hex = writer.Finish();
    return true;
}
