// brimlo-cli bootload: the bootloader conversation with a controller that is
// already in download mode: the update engine's bootloader part
// (update/controller_update.h) on the device named: open, check the file,
// then the steps of every update's conversation, with each stage
// and the progress bar (progress_view.h) on standard output. It succeeds only
// when the reset was sent to a verified device. With --simulate the
// simulated controller starts in download mode, and --sim-memory-out writes
// its memory after the run as Intel HEX, each region's bytes at byte address
// start × bytes per address. Ctrl-C, SIGTERM and SIGHUP stop programming or
// verification before the next packet (the controller stays in download
// mode) and the run ends in order, memory written. It does not run beside
// another Brimlo holding the single-instance mutex, which may be programming
// that very controller.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "update/controller_update.h"
#include "update/download_progress.h"
#include "shell/progress.h"
#include "sim/simulated_controller.h"
#include "update/single_instance.h"
#include "shell/update_control.h"
#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "firmware/bootloader.h"
#include "firmware/checked_firmware.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "json_result.h"
#include "object_tag.h"
#include "os/device_path_display.h"
#include "os/last_error.h"
#include "progress_view.h"
#include "stop_signal.h"
#include "step_report.h"

namespace {

struct BootloadOptions {
    std::shared_ptr<SimulationOptions> simulation = std::make_shared<SimulationOptions>();
    std::string devicePath;
    std::string firmwarePath;
    bool json = false;
};

// The status text without its blank and line end: " Updating...\r\n" gives
// "Updating...".
std::string StageText(const char* status) {
    std::string text = status;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// The bootloader the command line names: one, at the path given.
class NamedBootloader : public BootloaderSite {
public:
    explicit NamedBootloader(std::string path) : path_(std::move(path)) {}
    size_t CountThere() override { return 1; }
    std::string PathToOpen() override { return path_; }

private:
    const std::string path_;
};

// What the run shows while the engine runs: the file's address conflicts
// and the opened device once the file is mapped, then each step's stage.
class BootloadWatch : public UpdateObserver {
public:
    BootloadWatch(DownloadJob& job, ProgressView& view, const BootloadOptions& options, const std::string& devicePath)
        : job_(job), view_(view), options_(options), devicePath_(devicePath) {}

    void OnStage(UpdateStage stage) override {
        if (stage != UpdateStage::Mapped) return;
        if (job_.firmware->conflict)
            Warn(options_.firmwarePath + ": " + DescribeAddressConflict(*job_.firmware->conflict));
        BeginPublishedDownload(job_);
        ReportOpened(view_, os::DisplayDevicePath(devicePath_));
    }
    void OnBootStep(BootStep step) override {
        NotePublishedStep(job_, step);
        const DownloadSnapshot download = CurrentDownload();
        switch (step) {
            case BootStep::Query: view_.Stage(kProgressBootloader, StageText(kStatusDownloadStart)); break;
            case BootStep::Program:
                if (job_.mapped.outsideBytes > 0) Warn(DescribeOutsideBytes(job_.mapped.outsideBytes));
                ReportQueriedLayout(view_, download);
                view_.Stage(kProgressProgramming, StageText(kStatusUpdating));
                break;
            case BootStep::Verify:
                ReportProgrammed(view_, download);
                view_.Stage(kProgressVerifying, StageText(kStatusVerifying));
                break;
        }
    }

private:
    DownloadJob& job_;
    ProgressView& view_;
    const BootloadOptions& options_;
    const std::string& devicePath_;
};

// The end of a conversation that ran, told; the exit code.
int ConversationEnd(const DownloadJob& job, ProgressView& view, bool verified, bool json) {
    EndPublishedDownload();
    if (verified) {
        ReportVerified(view, CurrentDownload());
        view.Stage(kProgressSucceeded, StageText(kStatusSuccess));
        view.Finish();
        if (CurrentVerbosity() == Verbosity::Quiet && !json) std::printf("%s\n", StageText(kStatusSuccess).c_str());
        return kExitSuccess;
    }
    view.Finish(job.fault == JobFault::Stopped ? "stopped" : "failed");
    // A failed step leaves the job in the state it found it in.
    if (job.fault != JobFault::Stopped) view.Line(StageText(kStatusFailed), true);
    Fail(job.fault == JobFault::Stopped ? "stopped; the controller stays in download mode"
                                         : DescribeJobFault(job.fault));
    return kExitFailure;
}

// How a run ended: its exit code, and whether a stop ended it.
struct BootloadEnd {
    int exitCode = kExitFailure;
    bool stopped = false;
};

// The update engine's bootloader part (update/controller_update.h) on the
// named device: one open, the file read and checked once
// (firmware/checked_firmware.h) and mapped, then the conversation; every
// failure told.
BootloadEnd Converse(const BootloadOptions& options, const std::string& devicePath, DownloadJob& job,
                     ProgressView& view) {
    NamedBootloader site(devicePath);
    BootloadWatch watch(job, view, options, devicePath);
    const UpdateInputs inputs{.site = &site,
                              .sightingWait = {},
                              .openTries = {},
                              .clock = nullptr,
                              .stop = &StopSignalFlag(),
                              .firmware = [&] { return ReadCheckedFirmware(options.firmwarePath); },
                              .backup = {},
                              .observer = &watch};
    const UpdateResult result = ControllerUpdate(job, inputs).Run();
    switch (result.end) {
        case UpdateEnd::Verified:
        case UpdateEnd::JobFailed:
            return {ConversationEnd(job, view, result.end == UpdateEnd::Verified, options.json),
                    result.fault == JobFault::Stopped};
        case UpdateEnd::OpenFailed:
            return {Fail("cannot open the device " + os::DisplayDevicePath(devicePath) + ": " + result.openError)};
        case UpdateEnd::MappingRefused: return {Fail(DescribeFirmwareFileRefusal(options.firmwarePath, result.check))};
        default: return {Fail("stopped; the controller stays in download mode"), true};  // before the open
    }
}

// The result object of --json: the device, the file, the bytes each step
// came to and how the run ended.
int PrintBootloadJson(const BootloadOptions& options, const std::string& devicePath, int exitCode, bool stopped) {
    const DownloadSnapshot download = CurrentDownload();
    const nlohmann::json fields = {
        {"path", devicePath.empty() ? nlohmann::json() : nlohmann::json(os::DisplayDevicePath(devicePath))},
        {"file", options.firmwarePath},
        {"bytesProgrammed", download.programTotal != 0 ? nlohmann::json(download.programDone) : nlohmann::json()},
        {"bytesVerified", download.verifyTotal != 0 ? nlohmann::json(download.verifyDone) : nlohmann::json()},
    };
    const char* outcome = exitCode == kExitSuccess ? "verified" : stopped ? "stopped" : "failed";
    return PrintJsonResult(fields, outcome, exitCode, exitCode == kExitSuccess ? "" : LastFailure());
}

int RunBootload(const BootloadOptions& options) {
    std::string tag, error;
    if (!ObjectTag(tag, error)) return Fail(error);
    SingleInstance instance;
    if (!instance.Acquire(InstanceMutexName(tag))) return Fail(AnotherBrimloRunsMessage("bootload"));

    InstallStopSignalHandlers();
    SimulatedController simulation;
    if (!simulation.Start(*options.simulation, error, sim::SimMode::Download)) return Fail(error);
    std::string devicePath = os::DevicePathFromDisplay(options.devicePath);
    if (simulation.Started() && devicePath.empty())
        devicePath = simulation.Controller().HidPath(sim::SimMode::Download);

    ProgressView view(options.json ? ProgressView::Style::Silent : ProgressView::StyleForOutput());
    DownloadJob job;
    JobProgress progress;
    job.progress = &progress;
    const BootloadEnd ended = Converse(options, devicePath, job, view);
    int result = ended.exitCode;
    view.Finish();
    CloseJob(job);

    if (!simulation.WriteMemory(options.simulation->memoryOutPath, error)) {
        Fail(error);
        result = kExitFailure;
    }
    if (options.json) PrintBootloadJson(options, devicePath, result, ended.stopped);
    return result;
}

}  // namespace

void DefineBootload(CommandSet& commands) {
    auto options = std::make_shared<BootloadOptions>();
    CLI::App* command = commands.Add(
        "bootload", "Update a controller that is already in download mode",
        "(--device PATH | --simulate [--sim-config FILE] [--sim-memory-out OUT.hex]) [-v|-q] [--json] FILE.tfw",
        "Opens the bootloader device, checks the file, queries, erases and programs, verifies and resets. Ctrl-C "
        "stops before the next packet; the controller then stays in download mode.",
        [options] { return RunBootload(*options); });
    command->add_option("--device", options->devicePath,
                        "The bootloader's device (on Linux the hidraw node itself); needed without --simulate")
        ->type_name("PATH");
    AddSimulationOptions(commands, command, kSimMemoryOutOption, options->simulation);
    AddVerbosityOptions(command);
    AddJsonOption(command, options->json, "Print the result as one JSON object, and no progress");
    command->add_option("FILE.tfw", options->firmwarePath, "The firmware file")->required();
    commands.AddCheck(command, [options]() -> std::string {
        if (!options->simulation->simulate && options->devicePath.empty())
            return "--device PATH is needed (or --simulate)";
        return "";
    });
}
