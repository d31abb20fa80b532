// brimlo-cli's line mode: the run, from the command line to the summary.
#include "line_command.h"

#include <filesystem>
#include <system_error>

#include "update/line_pending.h"
#include "station/line_run.h"
#include "update/single_instance.h"
#include "update/update_history.h"
#include "cli_support.h"
#include "devman/tv_dev_man.h"
#include "firmware/firmware_file.h"
#include "line_view.h"
#include "object_tag.h"
#include "os/private_profile.h"
#include "stop_signal.h"

namespace {

// After the reset a controller may take this long to come back.
constexpr uint32_t kReturnWaitMs = 15000;
// How often a terminal's drawing is renewed.
constexpr uint32_t kDrawPeriodMs = 200;

// A path that stays right when a later run starts from another folder.
std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

int ExitCodeOf(const std::vector<LineRecord>& records) {
    bool notBack = false;
    for (const LineRecord& record : records) {
        if (record.outcome == LineOutcome::VerifiedNotBack)
            notBack = true;
        else if (!LineSucceeded(record.outcome))
            return kExitFailure;
    }
    return notBack ? kExitNotBack : kExitSuccess;
}

// One history line per controller; a line that cannot be written is a
// warning and leaves the run's outcome as it is.
void AddToHistory(LineTask task, const std::vector<LineRecord>& records) {
    for (const LineRecord& record : records) {
        HistoryRecord entry;
        entry.time = record.time;
        entry.action = task == LineTask::Update ? HistoryAction::Update : HistoryAction::Verify;
        entry.location = record.location;
        entry.serial = record.serialNumber;
        entry.model = record.model;
        entry.oldVersion = record.oldVersion;
        entry.newVersion = record.newVersion;
        entry.file = record.file;
        if (!entry.file.empty()) entry.fileSha256 = FileSha256(entry.file);
        entry.outcome = LineOutcomeName(record.outcome);
        entry.seconds = record.seconds;
        std::string warning;
        if (!AppendHistory(entry, warning)) Warn(warning);
    }
}

}  // namespace

const char* const kLineModeHelp =
    "Line mode (--device, --all) runs one bootloader conversation per controller, side by side; a controller is "
    "followed into download mode and back by its location alone. --device takes the one controller that a "
    "location, a serial number or a device path names (none or several is refused with the list). --all takes "
    "every controller in normal mode whose model the file's name carries (MODEL_X_VERSION.tfw, as on the firmware "
    "server; --force takes every one); --device refuses a controller in normal mode that such a name does not fit "
    "(--force takes it all the same), and a name that names no model fits the controller it names. Each controller's update is kept pending in BrimloLine.ini beside "
    "Brimlo.ini (a section per location) until it was verified: update --all without FILE takes up every pending "
    "location with its own file; with FILE a controller waiting in download mode at a pending location still "
    "takes up its own file; --device without FILE takes up the file pending at that controller's location.";

int RunLineCommand(const LineCommandOptions& options) {
    const char* name = options.request.task == LineTask::Update ? "update" : "verify";
    std::string tag, error;
    if (!ObjectTag(tag, error)) return Fail(error);
    SingleInstance instance;
    if (!instance.Acquire(InstanceMutexName(tag))) return Fail(AnotherBrimloRunsMessage(name));
    // Before any thread starts: the stop requests are taken by a thread of
    // their own from here on.
    InstallStopSignalHandlers();
    SimulatedController simulation;
    if (!simulation.Start(*options.simulation, error)) return Fail(error);

    LineRequest request = options.request;
    if (!request.firmwarePath.empty()) {
        request.firmwarePath = Absolute(request.firmwarePath);
        FirmwareCheck check;
        if (!FirmwareFilePassesCheck(request.firmwarePath.c_str(), check))
            return Fail(DescribeFirmwareFileRefusal(request.firmwarePath, check));
    }
    LinePendingFile pending(os::SettingsFileLocation(kLinePendingFileName));
    if (pending.Path().empty()) {
        const std::string why = os::StateFolderProblem();
        return Fail(std::string("no place for ") + kLinePendingFileName + (why.empty() ? "" : ": " + why));
    }
    std::map<std::string, std::string> entries;
    if (!pending.Read(entries, error)) return Fail(error);

    const ManagerObjectNames names = ManagerObjectNames::Tagged(tag);
    LineBus bus(names.deviceMutex.c_str());
    std::vector<LinePlan> plans;
    std::vector<std::string> notes;
    const bool planned = PlanLineRun(request, bus.Scan(), entries, bus, plans, notes, error);
    LineView view(LineView::StyleFor(options.json));
    for (const std::string& note : notes) view.Note(note);
    if (!planned) {
        while (!error.empty() && error.back() == '\n') error.pop_back();
        Fail(error);
        KeepSimulationAfterRun(simulation, options.simulation->memoryOutPath);
        return kExitFailure;
    }

    LineSettings settings;
    settings.bus = &bus;
    settings.pending = &pending;
    settings.stop = &StopSignalFlag();
    settings.modeWaitMs = options.modeWaitSeconds * 1000u;
    settings.returnWaitMs = kReturnWaitMs;
    settings.onStage = [&view](const LinePlan& plan, LineStage stage) { view.OnStage(plan, stage); };
    LineRun run(std::move(plans), settings);
    run.Start();
    while (!run.WaitForEnd(kDrawPeriodMs)) view.Draw(run);
    const std::vector<LineRecord> records = run.Records();
    view.Finish(run, records);
    AddToHistory(options.request.task, records);

    const int code = ExitCodeOf(records);
    return KeepSimulationAfterRun(simulation, options.simulation->memoryOutPath) ? code : kExitFailure;
}
