// brimlo-cli bootload: the bootloader conversation with a controller that is
// already in download mode: open, check the file, query, erase and program,
// verify and reset, with each stage and a progress bar on standard output.
// It succeeds only when the reset was sent to a verified device. With
// --simulate the simulated controller starts in download mode, and
// --sim-memory-out writes its memory after the run as Intel HEX, each
// region's bytes at byte address start × bytes per address.
#include <cstdio>
#include <string>

#include "cli_support.h"
#include "commands.h"
#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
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

}  // namespace

int RunBootload(const Arguments& arguments) {
    Arguments rest = arguments;
    SimulationOptions options;
    if (!TakeSimulationArguments(rest, kSimMemoryOutOption, options, kUsage)) return kExitUsage;
    std::string devicePath, firmwarePath;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--device" && i + 1 < rest.size())
            devicePath = rest[++i];
        else if (!rest[i].empty() && rest[i][0] != '-' && firmwarePath.empty())
            firmwarePath = rest[i];
        else
            return Usage(kUsage);
    }
    if (firmwarePath.empty() || (!options.simulate && devicePath.empty())) return Usage(kUsage);

    SimulatedController simulation;
    std::string error;
    if (!simulation.Start(options, error, sim::SimMode::Download)) return Fail(error);
    if (simulation.Started() && devicePath.empty())
        devicePath = simulation.Controller().HidPath(sim::SimMode::Download);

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

    if (!WriteSimulatedMemory(simulation, options.memoryOutPath, error)) {
        Fail(error);
        result = kExitFailure;
    }
    return result;
}
