// brimlo-cli bootload: the bootloader conversation with a controller that is
// already in download mode: open, check the file, query, erase and program,
// verify and reset, with each stage and a progress bar on standard output.
// It succeeds only when the reset was sent to a verified device. With
// --simulate the simulated controller starts in download mode, and
// --sim-memory-out writes its memory after the run as Intel HEX, each
// region's bytes at byte address start × bytes per address.
#include <cstdio>
#include <optional>
#include <string>

#include "cli_support.h"
#include "commands.h"
#include "devman/maker_vendor_id.h"
#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "firmware/intel_hex_writer.h"
#include "sim/sim_bus.h"
#include "sim/sim_config.h"
#include "sim/sim_device_host.h"
#include "simulation_options.h"

namespace {

constexpr const char* kUsage =
    "bootload [--simulate [--sim-config FILE] [--sim-memory-out OUT.hex]] [--device PATH] FILE.tfw";

void Progress(int percent, const char* message) {
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::printf("[%s%s] %3d%% %s\n", std::string(static_cast<size_t>(filled), '#').c_str(),
                std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent, message);
    std::fflush(stdout);
}

bool WriteMemory(sim::SimBootloader& bootloader, const sim::SimConfig& config, const std::string& path,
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

}  // namespace

int RunBootload(const Arguments& arguments) {
    Arguments rest = arguments;
    SimulationOptions options;
    std::string error;
    if (!TakeSimulationOptions(rest, options, error)) {
        Fail(error);
        return Usage(kUsage);
    }
    std::string devicePath, memoryOut, firmwarePath;
    for (size_t i = 0; i < rest.size(); ++i) {
        const bool hasValue = i + 1 < rest.size();
        if (rest[i] == "--device" && hasValue)
            devicePath = rest[++i];
        else if (rest[i] == "--sim-memory-out" && hasValue)
            memoryOut = rest[++i];
        else if (!rest[i].empty() && rest[i][0] != '-' && firmwarePath.empty())
            firmwarePath = rest[i];
        else
            return Usage(kUsage);
    }
    if (firmwarePath.empty() || (!options.simulate && (devicePath.empty() || !memoryOut.empty())))
        return Usage(kUsage);

    sim::SimConfig config;
    if (!options.configPath.empty() && !sim::LoadSimConfig(options.configPath, config, error)) return Fail(error);
    sim::SimBus bus;
    std::optional<sim::SimDeviceHost> host;
    sim::SimBootloader* bootloader = nullptr;
    if (options.simulate) {
        sim::SimController& controller = bus.AddController(config, static_cast<uint16_t>(MakerVendorId));
        controller.PlugIn(sim::SimMode::Download);
        bus.Install();
        host.emplace(bus);
        bootloader = &host->Bootloader(controller);
        if (devicePath.empty()) devicePath = controller.HidPath(sim::SimMode::Download);
    }

    DownloadJob job;
    int result = kExitFailure;
    FirmwareCheck check;
    if (OpenJob(job, devicePath.c_str()) != 1) {
        Fail("Fail to open the update file. (" + devicePath + ")");
    } else if (ParseFirmwareFile(firmwarePath.c_str(), job, &check) != 1) {
        Fail(FirmwareFailure(firmwarePath, check));
    } else {
        Progress(70, "Download mode start.");
        QueryDevice(job);
        Progress(80, "Updating...");
        ProgramDevice(job);
        Progress(90, "Verifying...");
        VerifyDevice(job);
        if (ResetDevice(job) != 0) {
            Progress(100, "Success to update Touchscreen");
            result = kExitSuccess;
        } else {
            // A failed step leaves the job in the state it found it in.
            std::printf("Fail to update Touchscreen. Please, Retry again.\n");
            Fail(DescribeJobFault(job.fault));
        }
    }
    CloseJob(job);

    if (bootloader != nullptr && !memoryOut.empty() && !WriteMemory(*bootloader, config, memoryOut, error)) {
        Fail(error);
        result = kExitFailure;
    }
    return result;
}
