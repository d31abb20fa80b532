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
#include "command_line.h"
#include "commands.h"
#include "devman/tv_dev_man.h"
#include "firmware/device_firmware_hex.h"
#include "object_tag.h"
#include "option_values.h"
#include "os/standard_output.h"
#include "shell/update_control.h"
#include "sim/simulated_controller.h"
#include "station/line_selector.h"
#include "stop_signal.h"
#include "support/latin1_text.h"
#include "update/firmware_backup.h"
#include "update/firmware_read.h"
#include "update/single_instance.h"

namespace {

// After the reset a controller may take this long to come back.
constexpr uint32_t kReturnWaitMs = 15000;

struct ReadOptions {
    std::shared_ptr<SimulationOptions> simulation = std::make_shared<SimulationOptions>();
    std::string outPath;
    std::string selector;
    uint32_t modeWaitSeconds = kDownloadModeEntryTimeoutMs / 1000;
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
        if (CurrentVerbosity() == Verbosity::Verbose) Say(line);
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

const char* OutcomeName(ReadOutcome outcome) {
    switch (outcome) {
        case ReadOutcome::Read: return "read";
        case ReadOutcome::ReadNotBack: return "read, not back";
        case ReadOutcome::ReadLeftWaiting: return "read, left in download mode";
        case ReadOutcome::Failed: return "failed";
        case ReadOutcome::Stopped: return "stopped";
    }
    return "failed";
}

nlohmann::json JsonText(const std::string& text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(Latin1ToUtf8(text));
}

void PrintJson(const ReadOptions& options, const LineController& controller, const FirmwareReadResult& result,
               bool saved, const std::string& error) {
    nlohmann::json regions = nlohmann::json::array();
    const DeviceLayout& layout = result.firmware.layout;
    for (int32_t i = 0; i < layout.regionCount; ++i)
        regions.push_back({{"type", layout.regions[i].type},
                           {"start", layout.regions[i].start},
                           {"length", layout.regions[i].length}});
    const bool read = FirmwareWasRead(result.outcome);
    std::string message = result.message;
    if (!error.empty()) message = message.empty() ? error : message + "; " + error;
    const nlohmann::json object = {
        {"location", JsonText(controller.location)},
        {"serial", JsonText(controller.serialNumber)},
        {"file", saved ? nlohmann::json(options.outPath) : nlohmann::json()},
        {"outcome", saved || !read ? OutcomeName(result.outcome) : "failed"},
        {"message", JsonText(message)},
        {"bytesPerAddress", read ? nlohmann::json(layout.bytesPerAddress) : nlohmann::json()},
        {"regions", regions},
        {"bytes", read ? nlohmann::json(ByteCount(result.firmware)) : nlohmann::json()},
    };
    std::printf("%s\n", object.dump().c_str());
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

int RunRead(const ReadOptions& options) {
    const ReadTalk talk(options);
    std::string tag, error;
    // The output first: a file that cannot be written is told before any
    // controller is touched.
    FirmwareHexFile file;
    if (!ToStandardOutput(options) && !file.Open(options.outPath, error)) return Fail(error);
    if (!ObjectTag(tag, error)) return Fail(error);
    SingleInstance instance;
    if (!instance.Acquire(InstanceMutexName(tag))) return Fail(AnotherBrimloRunsMessage("read"));
    InstallStopSignalHandlers();
    SimulatedController simulation;
    if (!simulation.Start(*options.simulation, error)) return Fail(error);

    const ManagerObjectNames names = ManagerObjectNames::Tagged(tag);
    LineBus bus(names.deviceMutex.c_str());
    const std::vector<LineController> seen = bus.Scan();
    const LineController* chosen = ChooseController(options.selector, seen, error);
    if (chosen == nullptr) {
        Fail(error);
        KeepSimulationAfterRun(simulation, options.simulation->memoryOutPath);
        return kExitFailure;
    }
    const LineController controller = *chosen;
    talk.Say("reading the firmware of " + Named(controller));

    FirmwareReadSettings settings;
    settings.bus = &bus;
    settings.stop = &StopSignalFlag();
    settings.modeWaitMs = options.modeWaitSeconds * 1000u;
    settings.returnWaitMs = kReturnWaitMs;
    settings.onStage = [&talk](ReadStage stage) { talk.Say(StageLine(stage)); };
    const FirmwareReadResult result = ReadControllerFirmware(controller, settings);

    bool saved = false;
    std::string saveError;
    if (FirmwareWasRead(result.outcome)) {
        const DeviceLayout& layout = result.firmware.layout;
        for (int32_t i = 0; i < layout.regionCount; ++i)
            talk.Detail("region " + std::to_string(i + 1) + ": type " + std::to_string(layout.regions[i].type) +
                        ", " + std::to_string(layout.regions[i].length) + " addresses from " +
                        Hex(layout.regions[i].start));
        saved = Save(options, file, result.firmware, saveError);
    }
    const bool kept = KeepSimulationAfterRun(simulation, options.simulation->memoryOutPath);
    if (options.json) PrintJson(options, controller, result, saved, saveError);
    if (!FirmwareWasRead(result.outcome)) {
        if (!options.json) Fail("the firmware was not read: " + result.message);
        return kExitFailure;
    }
    if (!saved) {
        if (!options.json) Fail(saveError);
        return kExitFailure;
    }
    if (result.outcome != ReadOutcome::Read) Warn(result.message);
    const std::string where = ToStandardOutput(options) ? std::string("standard output") : options.outPath;
    talk.Say("saved " + std::to_string(result.firmware.layout.regionCount) + " regions (" +
             std::to_string(ByteCount(result.firmware)) + " bytes) to " + where);
    return kept ? kExitSuccess : kExitFailure;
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
