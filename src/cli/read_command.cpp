// brimlo-cli read [--device SEL] OUT.hex: a controller's firmware saved as
// Intel HEX at the addresses of a firmware file, so that `pack` makes a
// .tfw of it that `update` takes back. The controller is asked into download
// mode, every region its bootloader lists is read, nothing erased or
// written, and it is reset (update/firmware_read.h). The file is written
// whole or not at all; its folder is checked before the controller is
// touched. OUT "-" writes the text to standard output, and the messages then
// go to standard error. Exit codes: 0 the firmware was read and saved, 1
// otherwise.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "json_keys.h"
#include "command_line.h"
#include "commands.h"
#include "devman/tv_dev_man.h"
#include "firmware/device_firmware_hex.h"
#include "object_tag.h"
#include "option_values.h"
#include "os/device_path_display.h"
#include "os/standard_output.h"
#include "sim/simulated_controller.h"
#include "station/line_selector.h"
#include "state_format.h"
#include "stop_signal.h"
#include "support/latin1_text.h"
#include "update/firmware_backup.h"
#include "update/firmware_read.h"
#include "update/single_instance.h"
#include "update/waits.h"

namespace {

struct ReadOptions {
    std::shared_ptr<SimulationOptions> simulation = std::make_shared<SimulationOptions>();
    std::string outPath;
    std::string selector;
    uint32_t modeWaitSeconds = kDownloadModeWaitMs / 1000;
    bool json = false;
};

bool ToStandardOutput(const ReadOptions& options) { return options.outPath == "-"; }

// The messages of a run: on standard output, or on standard error when the
// firmware goes to standard output; none with -q or --json.
class ReadTalk {
public:
    explicit ReadTalk(const ReadOptions& options)
        : stream_(ToStandardOutput(options) ? stderr : stdout),
          silent_(options.json || CurrentVerbosity() == Verbosity::Quiet) {}

    void Say(const std::string& line) const {
        if (silent_) return;
        std::fprintf(stream_, "%s\n", line.c_str());
        std::fflush(stream_);
    }
    void Detail(const std::string& line) const {
        if (CurrentVerbosity() >= Verbosity::Verbose) Say(line);
    }

private:
    std::FILE* stream_;
    bool silent_;
};

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

uint64_t ByteCount(const DeviceFirmware& firmware) {
    uint64_t bytes = 0;
    for (const auto& region : firmware.memory) bytes += region.size();
    return bytes;
}

// "sim-1 (serial PANEL-1)".
std::string Named(const LineController& controller) {
    return controller.serialNumber.empty() ? controller.location
                                           : controller.location + " (serial " + controller.serialNumber + ")";
}

// The one controller the selector (or, without one, the bus) names; null
// with `error` listing what is there.
const LineController* ChooseController(const std::string& selector, const std::vector<LineController>& seen,
                                       std::string& error) {
    std::vector<size_t> matches;
    if (selector.empty()) {
        for (size_t i = 0; i < seen.size(); ++i) matches.push_back(i);
    } else {
        matches = MatchSelector(selector, seen);
    }
    const std::string what = selector.empty() ? std::string("the bus") : "--device " + selector;
    if (matches.size() == 1) {
        const LineController& chosen = seen[matches.front()];
        if (chosen.InDownloadMode() || chosen.InNormalMode()) return &chosen;
        error = chosen.location + " shows no command interface and no bootloader";
        return nullptr;
    }
    if (matches.empty())
        error = what + " names no controller; these are there:\n";
    else
        error = what + " names " + std::to_string(matches.size()) +
                " controllers; name one by location or serial number:\n";
    error += ListControllers(seen);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return nullptr;
}

const char* StageLine(ReadStage stage) {
    switch (stage) {
        case ReadStage::AskingDownloadMode: return "asking the controller for download mode";
        case ReadStage::EnteringDownloadMode: return "waiting for the controller's bootloader";
        case ReadStage::Reading: return "reading the controller's memory";
        case ReadStage::Restarting: return "restarting the controller";
    }
    return "";
}

nlohmann::json JsonText(const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(Latin1ToUtf8(text));
}

void PrintJson(const ReadOptions& options, const LineController& controller, const FirmwareReadResult& result,
               bool saved, const std::string& error, int exitCode) {
    nlohmann::json regions = nlohmann::json::array();
    const DeviceLayout& layout = result.firmware.layout;
    for (int32_t i = 0; i < layout.regionCount; ++i)
        regions.push_back({{"type", layout.regions[i].type},
                           {"start", layout.regions[i].start},
                           {"length", layout.regions[i].length}});
    const bool read = FirmwareWasRead(result.outcome);
    std::string message = result.message;
    if (!error.empty()) message = message.empty() ? error : message + "; " + error;
    nlohmann::json object = {
        {"file", saved ? nlohmann::json(options.outPath) : nlohmann::json()},
        {"message", JsonText(message)},
        {"bytesPerAddress", read ? nlohmann::json(layout.bytesPerAddress) : nlohmann::json()},
        {"regions", regions},
        {"bytes", read ? nlohmann::json(ByteCount(result.firmware)) : nlohmann::json()},
        {"exitCode", exitCode},
    };
    const std::string path = os::DisplayDevicePath(controller.InDownloadMode() ? controller.bootloaderPaths.front()
                                                                              : controller.requestPath);
    AddControllerKeys(object, {controller.location, controller.serialNumber, "", path, ""});
    AddResultKeys(object, saved || !read ? result.outcome : Outcome::Failed);
    std::printf("%s\n", WithSchema(std::move(object)).dump().c_str());
    std::fflush(stdout);
}

// Saves what was read; false with `error` set.
bool Save(const ReadOptions& options, FirmwareHexFile& file, const DeviceFirmware& firmware, std::string& error) {
    if (!ToStandardOutput(options)) return file.Commit(firmware, error);
    std::string text;
    if (!DeviceFirmwareHex(firmware, text)) {
        error = "the device's regions lie beyond the addresses of a HEX file";
        return false;
    }
    if (os::WriteStandardOutputBytes(text)) return true;
    error = "standard output: not all of the firmware could be written";
    return false;
}

// What a read holds from its start to its end.
struct ReadRun {
    FirmwareHexFile file;
    SingleInstance instance;
    SimulatedController simulation;
    std::string tag;
};

// Opens the output, takes the one instance and starts the simulation; false
// with `error` set. The output first: a file that cannot be written is told
// before any controller is touched.
bool StartRead(const ReadOptions& options, ReadRun& run, std::string& error) {
    if (!ToStandardOutput(options) && !run.file.Open(options.outPath, error)) return false;
    if (!ObjectTag(run.tag, error)) return false;
    if (!run.instance.Acquire(InstanceMutexName(run.tag))) {
        error = AnotherBrimloRunsMessage("read");
        return false;
    }
    InstallStopSignalHandlers();
    return run.simulation.Start(*options.simulation, error);
}

// Reads the firmware of `controller`, telling each stage.
FirmwareReadResult ReadFirmware(LineBus& bus, const LineController& controller, const ReadOptions& options,
                                const ReadTalk& talk) {
    FirmwareReadSettings settings;
    settings.bus = &bus;
    settings.stop = &StopSignalFlag();
    settings.modeWaitMs = options.modeWaitSeconds * 1000u;
    settings.returnWaitMs = kReturnWaitMs;
    settings.onStage = [&talk](ReadStage stage) { talk.Say(StageLine(stage)); };
    return ReadControllerFirmware(controller, settings);
}

// Lists the regions read (verbose only), then saves them; false with
// `error` set.
bool SaveRegions(const ReadOptions& options, const ReadTalk& talk, FirmwareHexFile& file,
                 const DeviceFirmware& firmware, std::string& error) {
    const DeviceLayout& layout = firmware.layout;
    for (int32_t i = 0; i < layout.regionCount; ++i)
        talk.Detail("region " + std::to_string(i + 1) + ": type " + std::to_string(layout.regions[i].type) + ", " +
                    std::to_string(layout.regions[i].length) + " addresses from " + Hex(layout.regions[i].start));
    return Save(options, file, firmware, error);
}

// How the read ended, once the simulation was kept or not.
struct ReadEnd {
    FirmwareReadResult result;
    bool saved = false;
    std::string saveError;
    bool kept = false;
};

// Tells how the read ended (the JSON result, the failure, or the saved
// line) and gives the exit code.
int FinishRead(const ReadOptions& options, const ReadTalk& talk, const LineController& controller,
               const ReadEnd& end) {
    const FirmwareReadResult& result = end.result;
    const bool done = FirmwareWasRead(result.outcome) && end.saved && end.kept;
    if (options.json)
        PrintJson(options, controller, result, end.saved, end.saveError, done ? kExitSuccess : kExitFailure);
    if (!FirmwareWasRead(result.outcome)) {
        if (!options.json) Fail("the firmware was not read: " + result.message);
        return kExitFailure;
    }
    if (!end.saved) {
        if (!options.json) Fail(end.saveError);
        return kExitFailure;
    }
    if (result.outcome != Outcome::Read) Warn(result.message);
    const std::string where = ToStandardOutput(options) ? std::string("standard output") : options.outPath;
    talk.Say("saved " + std::to_string(result.firmware.layout.regionCount) + " regions (" +
             std::to_string(ByteCount(result.firmware)) + " bytes) to " + where);
    return end.kept ? kExitSuccess : kExitFailure;
}

int RunRead(const ReadOptions& options) {
    const ReadTalk talk(options);
    ReadRun run;
    std::string error;
    if (!StartRead(options, run, error)) return Fail(error);

    const ManagerObjectNames names = ManagerObjectNames::Tagged(run.tag);
    LineBus bus(names.deviceMutex.c_str());
    const std::vector<LineController> seen = bus.Scan();
    const LineController* chosen = ChooseController(options.selector, seen, error);
    if (chosen == nullptr) {
        Fail(error);
        KeepSimulationAfterRun(run.simulation, options.simulation->memoryOutPath);
        return kExitFailure;
    }
    const LineController controller = *chosen;
    talk.Say("reading the firmware of " + Named(controller));

    ReadEnd end;
    end.result = ReadFirmware(bus, controller, options, talk);
    if (FirmwareWasRead(end.result.outcome))
        end.saved = SaveRegions(options, talk, run.file, end.result.firmware, end.saveError);
    end.kept = KeepSimulationAfterRun(run.simulation, options.simulation->memoryOutPath);
    return FinishRead(options, talk, controller, end);
}

}  // namespace

void DefineRead(CommandSet& commands) {
    auto options = std::make_shared<ReadOptions>();
    CLI::App* command = commands.Add(
        "read", "Save a controller's firmware to a HEX file, writing nothing to the controller",
        "[--device SELECTOR] OUT.hex [--simulate [--sim-config F] [--sim-state F] [--sim-memory-out F]] "
        "[--mode-wait SECONDS] [--json] [-v | -q]",
        "Asks the controller into download mode, reads every region its bootloader lists, writes them as Intel HEX "
        "at the addresses of a firmware file (pack makes a .tfw of it that update takes back) and resets the "
        "controller. Nothing is erased or written. Without --device it takes the one controller on the bus; one "
        "that already waits in download mode is read and left there. OUT.hex is written whole or not at all, and "
        "its folder is checked before the controller is touched; - writes the text to standard output (the "
        "messages then go to standard error). Exit codes: 0 the firmware was read and saved; 1 otherwise.",
        [options] { return RunRead(*options); });
    command->add_option("OUT.hex", options->outPath, "The HEX file to write, or - for standard output")->required();
    command->add_option("--device", options->selector, "The controller: its location, serial number or device path")
        ->type_name("SELECTOR");
    command->add_option("--mode-wait", options->modeWaitSeconds,
                        "Wait this long for the controller in download mode once asked (default 90)")
        ->type_name("SECONDS")
        ->transform(NumberBetween(0, 86400));
    AddJsonOption(command, options->json, "Print the result as one JSON object");
    AddVerbosityOptions(command);
    AddSimulationOptions(commands, command, kSimStateOption | kSimMemoryOutOption, options->simulation);
    commands.AddCheck(command, [options]() -> std::string {
        if (options->json && ToStandardOutput(*options)) return "--json cannot share standard output with OUT.hex -";
        if (options->outPath.empty()) return "OUT.hex: needs a file name, or - for standard output";
        return "";
    });
}
