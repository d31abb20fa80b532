// brimlo-cli's line mode: the run, from the command line to the summary.
#include "line_command.h"
#include "support/utf8_path.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "update/line_pending.h"
#include "station/line_run.h"
#include "station/pending_take_up.h"
#include "shell/settings_file.h"
#include "update/firmware_backup.h"
#include "update/single_instance.h"
#include "update/update_history.h"
#include "update/waits.h"
#include "cli_support.h"
#include "devman/tv_dev_man.h"
#include "firmware/checked_firmware.h"
#include "firmware/firmware_file.h"
#include "line_view.h"
#include "object_tag.h"
#include "os/private_profile.h"
#include "stop_signal.h"

namespace {

// A path that stays right when a later run starts from another folder.
std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(Utf8ToPath(path), error);
    return error ? path : PathToUtf8Text(absolute);
}

int ExitCodeOf(const std::vector<ControllerRecord>& records) {
    bool notBack = false;
    for (const ControllerRecord& record : records) {
        if (record.outcome == Outcome::VerifiedNotBack)
            notBack = true;
        else if (!Succeeded(record.outcome))
            return kExitFailure;
    }
    return notBack ? kExitNotBack : kExitSuccess;
}

// One history line per controller; a line that cannot be written is a
// warning and leaves the run's outcome as it is.
void AddToHistory(LineTask task, const std::vector<ControllerRecord>& records) {
    const HistoryAction action = task == LineTask::Update ? HistoryAction::Update : HistoryAction::Verify;
    for (const ControllerRecord& record : records) {
        std::string warning;
        if (!AppendControllerRecord(record, action, warning)) Warn(warning);
    }
}

}  // namespace

const char* const kLineModeHelp =
    "Line mode (--device, --all) runs one bootloader conversation per controller, side by side; a controller is "
    "followed into download mode and back by its location alone. --device takes the one controller that a "
    "location, a serial number or a device path names (none or several is refused with the list). --all takes "
    "every controller in normal mode whose model the file's name carries (MODEL_X_VERSION.tfw, as on the firmware "
    "server; --force takes every one); --device refuses a controller in normal mode that such a name does not fit "
    "(--force takes it all the same), and a name that names no model fits the controller it names. Each "
    "controller's update is kept pending in BrimloLine.ini beside Brimlo.ini (a section per location, naming the "
    "controller's serial number and model) until it was verified by either kind of update; another controller "
    "found in normal mode at a pending location is left alone. update --all without FILE takes up every pending "
    "location with its own file; with FILE a controller waiting in download mode at a pending location still "
    "takes up its own file; --device without FILE takes up the file pending at that controller's location.";

namespace {

// The request's file, read and checked once (every job of that file takes
// it so), with its path made absolute; null without a file. False with the
// refusal told.
bool ReadRequestFirmware(LineRequest& request, const FirmwareTrust* trust, bool json,
                         std::shared_ptr<const CheckedFirmware>& checked) {
    if (request.firmwarePath.empty()) return true;
    request.firmwarePath = Absolute(request.firmwarePath);
    checked = ReadCheckedFirmware(request.firmwarePath);
    if (!checked->Passed()) {
        Fail(DescribeFirmwareFileRefusal(request.firmwarePath, checked->check));
        return false;
    }
    if (checked->conflict) Warn(request.firmwarePath + ": " + DescribeAddressConflict(*checked->conflict));
    if (trust == nullptr) return true;
    // The signature, before any controller is looked for; each job judges
    // it again with its controller's model and version.
    const SignatureVerdict verdict = JudgeCheckedFirmware(*checked, *trust, std::nullopt);
    if (!verdict.Accepted()) {
        Fail(verdict.line);
        return false;
    }
    if (verdict.standing == SignatureStanding::NoTrustedKey)
        Warn(verdict.line);
    else if (!json)
        std::printf("%s\n", verdict.line.c_str());
    return true;
}

// One line for each controller whose mapping left data bytes of the file
// unwritten.
void WarnOfUnwrittenBytes(const std::vector<ControllerRecord>& records) {
    for (const ControllerRecord& record : records)
        if (record.outsideBytes && *record.outsideBytes != 0)
            Warn(record.location + ": " + DescribeOutsideBytes(*record.outsideBytes));
}

// Both pending stores: BrimloLine.ini's entries read into `entries`, and
// Brimlo.ini's place known (its entry for a controller this run verifies
// goes too). False with the failure told.
bool OpenPendingStores(LinePendingFile& pending, LinePendingEntries& entries) {
    if (pending.Path().empty()) {
        const std::string why = os::StateFolderProblem();
        Fail(std::string("no place for ") + kLinePendingFileName + (why.empty() ? "" : ": " + why));
        return false;
    }
    std::string error;
    if (!pending.Read(entries, error)) {
        Fail(error);
        return false;
    }
    if (BuildSettingsFilePath()) return true;
    Fail(std::string("no place for ") + kSettingsFileName);
    return false;
}

// One scan, the take-up check of the pending entries and the plan, each
// note shown. False with the refusal told.
bool PlanRun(const LineRequest& request, LinePendingEntries entries, LineBus& bus, LineView& view,
             std::vector<LinePlan>& plans) {
    const std::vector<LineController> seen = bus.Scan();
    std::vector<std::string> notes;
    const LineIdentityReader identify = [&bus](const LineController& controller) { return bus.ReadIdentity(controller); };
    LeaveOutForeignTakeUps(entries, seen, identify, notes);
    for (const std::string& note : notes) view.Note(note);
    std::string error;
    const bool planned = PlanLineRun(request, seen, PendingFirmwareByLocation(entries), bus, plans, notes, error);
    for (const std::string& note : notes) view.Note(note);
    if (planned) return true;
    while (!error.empty() && error.back() == '\n') error.pop_back();
    Fail(error);
    return false;
}

// Runs the plans side by side while the view follows them; their records.
std::vector<ControllerRecord> RunPlans(std::vector<LinePlan> plans, LineSettings& settings, LineView& view) {
    settings.onStage = [&view](const LinePlan& plan, LineStage stage) { view.OnStage(plan, stage); };
    LineRun run(std::move(plans), settings);
    run.Start();
    while (!run.WaitForEnd(kLineDrawPeriodMs)) view.Draw(run);
    std::vector<ControllerRecord> records = run.Records();
    view.Finish(run, records);
    return records;
}

// What a line run holds from its start to its end.
struct LineStart {
    std::string tag;
    SingleInstance instance;
    SimulatedController simulation;
};

// Takes the one instance, checks the backup folder and starts the
// simulation; false with `error` set. `name` is the command's.
bool StartLineRun(const LineCommandOptions& options, const char* name, LineStart& start, std::string& error) {
    if (!ObjectTag(start.tag, error)) return false;
    if (!start.instance.Acquire(InstanceMutexName(start.tag))) {
        error = AnotherBrimloRunsMessage(name);
        return false;
    }
    // Before the scan: a backup folder that cannot be written is told before
    // any controller is asked for download mode.
    if (!options.backupFolder.empty() && !CheckBackupFolder(options.backupFolder, error)) return false;
    // Before any thread starts: the stop requests are taken by a thread of
    // their own from here on.
    InstallStopSignalHandlers();
    return start.simulation.Start(*options.simulation, error);
}

// The plans that write the file read and checked at the start take it as it
// was read.
void ShareCheckedFirmware(std::vector<LinePlan>& plans, const std::string& firmwarePath,
                          const std::shared_ptr<const CheckedFirmware>& checked) {
    if (checked == nullptr) return;
    for (LinePlan& plan : plans)
        if (plan.firmwarePath == firmwarePath) plan.firmware = checked;
}

LineSettings RunSettings(const LineCommandOptions& options, LineBus& bus, LinePendingFile& pending,
                         SettingsPendingStore& single, const FirmwareTrust* trust) {
    LineSettings settings;
    settings.bus = &bus;
    settings.pending = &pending;
    settings.otherPending = {&single};
    settings.stop = &StopSignalFlag();
    settings.trust = trust;
    settings.modeWaitMs = options.modeWaitSeconds * 1000u;
    settings.backupFolder = options.backupFolder;
    return settings;
}

}  // namespace

int RunLineCommand(const LineCommandOptions& options) {
    const char* name = options.request.task == LineTask::Update ? "update" : "verify";
    LineStart start;
    std::string error;
    if (!StartLineRun(options, name, start, error)) return Fail(error);

    LineRequest request = options.request;
    std::shared_ptr<const CheckedFirmware> checked;
    const FirmwareTrust* trust = options.request.task == LineTask::Update ? &options.trust : nullptr;
    if (!ReadRequestFirmware(request, trust, options.json, checked)) return kExitFailure;
    LinePendingFile pending(os::SettingsFileLocation(kLinePendingFileName));
    LinePendingEntries entries;
    if (!OpenPendingStores(pending, entries)) return kExitFailure;
    LineBus bus(ManagerObjectNames::Tagged(start.tag).deviceMutex.c_str());
    LineView view(LineView::StyleFor(options.json));
    std::vector<LinePlan> plans;
    if (!PlanRun(request, std::move(entries), bus, view, plans)) {
        KeepSimulationAfterRun(start.simulation, options.simulation->memoryOutPath);
        return kExitFailure;
    }
    ShareCheckedFirmware(plans, request.firmwarePath, checked);

    SettingsPendingStore single;
    LineSettings settings = RunSettings(options, bus, pending, single, trust);
    const std::vector<ControllerRecord> records = RunPlans(std::move(plans), settings, view);
    WarnOfUnwrittenBytes(records);
    AddToHistory(options.request.task, records);
    const int code = ExitCodeOf(records);
    return KeepSimulationAfterRun(start.simulation, options.simulation->memoryOutPath) ? code : kExitFailure;
}
