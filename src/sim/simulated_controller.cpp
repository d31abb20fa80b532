// The simulated controllers of --simulate: the options, the start, the kept
// state and each one's memory, the same for brimlo-cli and Brimlo.exe.
#include "sim/simulated_controller.h"

#include <set>

#include "os/last_error.h"
#include "os/whole_file.h"

#include "devman/maker_vendor_id.h"
#include "firmware/intel_hex_writer.h"
#include "sim/sim_state.h"

namespace {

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

const FileOption* FindFileOption(const std::string& argument, unsigned accepted) {
    for (const FileOption& option : kFileOptions)
        if (argument == option.name && (option.flag == 0 || (accepted & option.flag) != 0)) return &option;
    return nullptr;
}

}  // namespace

bool TakeSimulationOptions(std::vector<std::string>& arguments, unsigned accepted, SimulationOptions& options,
                           std::string& error) {
    std::vector<std::string> rest;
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
            taken.*option->path = arguments[++i];
            if (firstGiven == nullptr) firstGiven = option;
        } else {
            rest.push_back(arguments[i]);
        }
    }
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
    configs_.assign(1, sim::SimConfig{});
    if (!options.configPath.empty() && !sim::LoadSimConfigs(options.configPath, configs_, error)) return false;
    std::vector<sim::SimController*> controllers;
    for (const sim::SimConfig& config : configs_) {
        sim::SimController& controller =
            bus_.AddController(config, static_cast<uint16_t>(MakerVendorId),
                               config.vendorPipe ? sim::SimFlavour::VendorPipe : sim::SimFlavour::Hid);
        if (mode != sim::SimMode::Normal) controller.PlugIn(mode);
        controllers.push_back(&controller);
    }
    host_ = std::make_unique<sim::SimDeviceHost>(bus_);
    std::vector<sim::SimBootloader*> bootloaders;
    std::vector<sim::KeptController> kept;
    for (sim::SimController* controller : controllers) {
        bootloaders.push_back(&host_->Bootloader(*controller));
        kept.push_back({*controller, *bootloaders.back()});
    }
    if (!options.statePath.empty() && !sim::RestoreSimState(options.statePath, kept, error)) {
        host_.reset();
        return false;
    }
    controllers_ = std::move(controllers);
    bootloaders_ = std::move(bootloaders);
    statePath_ = options.statePath;
    for (sim::SimController* controller : controllers_) keptModes_.push_back(controller->Mode());
    bus_.Install();
    return true;
}

std::optional<size_t> SimulatedController::IndexAt(std::string_view location) const {
    for (size_t i = 0; i < controllers_.size(); ++i)
        if (controllers_[i]->Location() == location) return i;
    return std::nullopt;
}

bool SimulatedController::KeepState(bool force, std::string& error) {
    if (controllers_.empty() || statePath_.empty()) return true;
    std::vector<sim::SimMode> modes;
    std::vector<sim::KeptController> kept;
    for (size_t i = 0; i < controllers_.size(); ++i) {
        modes.push_back(controllers_[i]->Mode());
        kept.push_back({*controllers_[i], *bootloaders_[i]});
    }
    if (!force && keptModes_ == modes) return true;
    if (!sim::KeepSimState(statePath_, kept, error)) return false;
    keptModes_ = std::move(modes);
    return true;
}

bool SimulatedController::MemoryHex(size_t index, std::string& hex, std::string& error) {
    sim::SimBootloader& bootloader = Bootloader(index);
    const std::vector<sim::SimRegion>& regions = configs_.at(index).regions;
    const auto memory = bootloader.Memory();
    IntelHexWriter writer;
    for (size_t i = 0; i < memory.size() && i < regions.size(); ++i) {
        const uint64_t address = static_cast<uint64_t>(regions[i].start) * bootloader.BytesPerAddress();
        if (memory[i].empty()) continue;
        if (address > UINT32_MAX || !writer.Add(static_cast<uint32_t>(address), memory[i].data(), memory[i].size())) {
            error = "region " + std::to_string(i + 1) + " lies beyond the 32-bit byte addresses";
            return false;
        }
    }
    hex = writer.Finish();
    return true;
}

bool SimulatedController::WriteMemory(const std::string& path, std::string& error) {
    if (path.empty() || !Started()) return true;
    if (controllers_.size() == 1) return WriteOneMemory(0, path, error);
    std::set<std::string> written;
    for (size_t i = 0; i < controllers_.size(); ++i) {
        const std::string own = MemoryOutPathAt(path, controllers_[i]->Location());
        if (!written.insert(own).second) {
            error = own + ": two controllers' locations give this memory file";
            return false;
        }
        if (!WriteOneMemory(i, own, error)) return false;
    }
    return true;
}

bool SimulatedController::WriteOneMemory(size_t index, const std::string& path, std::string& error) {
    std::string hex;
    if (!MemoryHex(index, hex, error)) {
        error = path + ": " + error;
        return false;
    }
    if (os::WriteWholeFile(path, hex, os::kReadableFile)) return true;
    error = path + ": cannot write the file: " + os::DescribeLastPlatformError();
    return false;
}

std::string MemoryOutPathAt(const std::string& path, const std::string& location) {
    std::string tag;
    for (const char c : location) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        tag += kept ? c : '_';
    }
    const size_t separator = path.find_last_of("/\\");
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = path.rfind('.');
    const size_t cut = (dot == std::string::npos || dot <= nameStart) ? path.size() : dot;
    return path.substr(0, cut) + "." + tag + path.substr(cut);
}
