// brimlo-cli update: the whole update flow as the dialog tool runs it. The
// same session (shell/update_session.h), the same flows, and a terminal window
// in place of the dialog: the command presses "Update Start" once the
// monitor loop enables it for a controller in normal mode, and FILE.tfw
// answers the open-file step. With --internet the file comes from the
// firmware server of the installation's FTP settings instead (the internet
// source of the dialog's radio buttons); it is checked like a local file
// before anything is sent to the controller. A controller already in
// download mode is left to the monitor loop: it takes up the update that
// Brimlo.ini names, or asks for a file.
//
// The command learns how the update ended from the session (the flows'
// own record, update/update_outcome.h) and waits on its events. With several
// controllers plugged in it runs only to take up the update that a pending
// entry left waiting in download mode at its location, and the controller
// that has to come back is the one at the updated location; otherwise it is
// refused with the list of controllers (exit 2) before anything runs, and
// --device names one.
// Exit codes:
//   0  the firmware was verified and the controller came back in normal mode
//   1  the update was refused, failed, or was stopped (Ctrl-C, SIGTERM,
//      SIGHUP), or the controller did not show up in download mode within
//      --mode-wait seconds; Brimlo.ini keeps the pending update once the
//      controller was asked for download mode
//   2  a wrong command line, or several controllers and nothing names one
//   3  the firmware was verified, but the controller has not come back in
//      normal mode (within the wait, or before a stop)
// A stop during programming or verification ends the bootloader
// conversation before its next packet; a stop after the verification lets
// the reset go out. The command holds the single-instance mutex of the
// dialog tool for its whole run.
//
// With --json, standard output holds one JSON object per status line and
// per stage, then one result object: device, old and new version, file,
// outcome, exit code, seconds and the reason of a failure.
//
// --device and --all choose line mode instead (line_command.h): controllers
// chosen by location, serial number or path, one conversation each, side by
// side.
//
// A run that met a controller adds one record to the update history
// (update/update_history.h); a history that cannot be written is a warning and
// leaves the exit code as it is.
#include <chrono>
#include "support/utf8_path.h"
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "update/controller_places.h"
#include "update/line_scan.h"
#include "station/sole_controller.h"
#include "shell/device_link.h"
#include "update/download_progress.h"
#include "shell/settings_file.h"
#include "shell/shell_state.h"
#include "sim/simulated_controller.h"
#include "shell/update_control.h"
#include "update/firmware_backup.h"
#include "update/update_history.h"
#include "update/waits.h"
#include "shell/update_session.h"
#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "update/firmware_name.h"
#include "update/firmware_trust.h"
#include "firmware/checked_firmware.h"
#include "firmware/firmware_file.h"
#include "shell/run_trust.h"
#include "trust/key_ring.h"
#include "trust/machine_policy.h"
#include "trusted_keys_option.h"
#include "support/timeline.h"
#include "internet/ftp_settings.h"
#include "json_keys.h"
#include "line_command.h"
#include "object_tag.h"
#include "option_values.h"
#include "os/device_path_display.h"
#include "os/thread.h"
#include "progress_view.h"
#include "state_format.h"
#include "stop_signal.h"
#include "terminal_window.h"
#include "shell/run_trust.h"
#include "trust/key_ring.h"

namespace {

struct UpdateOptions {
    std::shared_ptr<SimulationOptions> simulation = std::make_shared<SimulationOptions>();
    std::string firmwarePath;
    bool internet = false;
    bool yes = false;
    bool no = false;
    bool json = false;
    uint32_t waitSeconds = kControllerShowUpWaitMs / 1000;  // for a controller to show up
    uint32_t modeWaitSeconds = kDownloadModeWaitMs / 1000;  // for download mode after the request
    // Line mode.
    std::string device;
    bool all = false;
    bool force = false;
    std::string backupFolder;  // --backup: the firmware saved here before the erase
    // Trust.
    std::vector<std::string> trustedKeys;  // --trusted-key files
    bool allowUnsigned = false;
    bool allowDowngrade = false;
};

// The run's trust: the key ring (built in, the machine's folder, the
// --trusted-key files) and the operator's choices. False after the failure
// was told.
bool LoadUpdateTrust(const UpdateOptions& options, FirmwareTrust& trust) {
    auto ring = std::make_shared<KeyRing>();
    if (!LoadRunKeyRing(options.trustedKeys, *ring)) return false;
    trust.ring = std::move(ring);
    const MachinePolicy policy = ReadMachinePolicy(MachineSettingsFile());
    if (!policy.warning.empty()) Warn(policy.warning);
    trust.allowUnsigned = options.allowUnsigned || policy.allowUnsignedLocalFiles;
    trust.allowDowngrade = options.allowDowngrade;
    return true;
}

// Whether the file could not be read at all (rather than read and found
// bad).
bool Unreadable(FirmwareFault fault) {
    return fault == FirmwareFault::Missing || fault == FirmwareFault::CannotOpen ||
           fault == FirmwareFault::NotRegular || fault == FirmwareFault::TooLarge;
}

using FirmwareReading = std::future<std::shared_ptr<const CheckedFirmware>>;

// Starts reading and checking the named file (none: `path` is empty) on a
// thread of its own, under the name the flow asks for (the window's answer),
// so that the flow takes these bytes instead of reading the file again. The
// check costs the decoder's private copy and the parse; the simulation's
// start and the scan for several controllers run meanwhile.
FirmwareReading StartReadingNamedFirmware(const std::string& path) {
    if (path.empty()) return {};
    const std::string answered = AnsweredFirmwarePath(path);
    return std::async(std::launch::async, ReadCheckedFirmware, answered.empty() ? path : answered);
}

// The named file, read and checked once before any controller is looked
// for, and handed to the flow. A file that cannot be read is told at once
// and leaves no record; a file read and found bad is handed over as it is,
// and the flow refuses those same bytes with its own status lines. Null
// without a file; false after the refusal was told.
bool ReadNamedFirmware(const std::string& path, FirmwareReading& reading,
                       std::shared_ptr<const CheckedFirmware>& checked) {
    if (path.empty()) return true;
    checked = reading.get();
    if (Unreadable(checked->check.fault)) {
        Fail(DescribeFirmwareFileRefusal(path, checked->check));
        return false;
    }
    if (checked->Passed() && checked->conflict) Warn(path + ": " + DescribeAddressConflict(*checked->conflict));
    return true;
}

int RunLineUpdate(const UpdateOptions& options) {
    LineCommandOptions line;
    line.simulation = options.simulation;
    line.request.task = LineTask::Update;
    line.request.selector = options.device;
    line.request.all = options.all;
    line.request.force = options.force;
    line.request.firmwarePath = options.firmwarePath;
    line.json = options.json;
    line.modeWaitSeconds = options.modeWaitSeconds;
    line.backupFolder = options.backupFolder;
    if (!LoadUpdateTrust(options, line.trust)) return kExitFailure;
    return RunLineCommand(line);
}

// What the result object of --json and the history tell beside the outcome.
struct RunRecord {
    uint32_t startMs = 0;
    std::string startTime = HistoryTime(std::chrono::system_clock::now());
    std::string device;
    std::string deviceLocation;  // where `device` is plugged in; empty when not known
    std::optional<std::string> oldVersion;
    std::optional<std::string> newVersion;
    // The controller as this process's own scan listed it.
    std::string location;
    std::string serial;
    std::string model;
};

// The session of this run; the stop-signal callback, on a thread of its
// own, reaches it here. The lock keeps the session from going away while a
// stop is handed to it.
std::mutex runningSessionLock;
UpdateSession* runningSession = nullptr;

void OnStopSignal() {
    std::lock_guard guard(runningSessionLock);
    if (runningSession != nullptr) runningSession->RequestStop();
}

// Makes `session` (null: none) the one a stop goes to. A stop that came
// while the session was starting goes to it now.
void SetRunningSession(UpdateSession* session) {
    std::lock_guard guard(runningSessionLock);
    runningSession = session;
    if (session != nullptr && StopSignalled()) session->RequestStop();
}

bool InNormalMode(const UpdateSession& session) {
    const int32_t productId = session.Device().ProductId();
    return productId != 0 && productId != kBootloaderProductId;
}

// Whether the updated controller is back in normal mode: the one at the
// location the conversation ran at, whatever other controller is plugged
// in; without a location, the manager's current device.
bool UpdatedControllerBack(const UpdateSession& session, const UpdateOutcome& outcome) {
    if (outcome.location.empty()) return InNormalMode(session);
    return NormalModeAt(session.Device(), outcome.location);
}

// Notes where the updated controller is plugged in (`location`; empty: the
// current device), its serial number and, when it is the current device in
// normal mode, its model (ControllerModel; the bootloader names only itself),
// unless a controller was noted already.
void NoteController(const UpdateSession& session, const std::string& location, RunRecord& record) {
    if (!record.location.empty()) return;
    const DeviceView device = session.Device().Snapshot();
    ListedInterface listed;
    const bool current = session.Device().Lists(device.currentDevicePath, &listed) &&
                         (location.empty() || listed.location == location);
    if (!current) {
        const std::vector<ListedInterface> there = session.Device().InterfacesAt(location);
        if (there.empty()) return;
        listed = there.front();
    }
    record.location = listed.location;
    record.serial = listed.serialNumber;
    if (current && InNormalMode(session)) record.model = ControllerModel(device.product);
}

// How an update that has ended came out, from the flows' record.
Outcome Settled(const UpdateOutcome& outcome, const UpdateSession& session) {
    if (!outcome.result) return Outcome::Stopped;
    if (*outcome.result == Outcome::Verified && !UpdatedControllerBack(session, outcome))
        return Outcome::VerifiedNotBack;
    return *outcome.result;
}

// After a verified update: the restarted controller back in normal mode
// within the return wait.
Outcome AwaitUpdatedController(const UpdateSession& session, const UpdateOutcome& outcome) {
    SessionClock clock(session);
    const LookWait wait{.pauseMs = kEventWakeMs, .forMs = kReturnWaitMs};
    switch (LookUntil([&] { return UpdatedControllerBack(session, outcome); }, wait, clock)) {
        case LookEnd::Seen: return Outcome::Verified;
        case LookEnd::TimedOut: return Outcome::VerifiedNotBack;
        case LookEnd::Stopped: break;
    }
    return Outcome::Stopped;
}

// Runs the flows until the update has ended one way or the other, or a stop
// was asked for.
Outcome Drive(UpdateSession& session, TerminalWindow& window, const UpdateOptions& options, RunRecord& record) {
    uint32_t seen = session.EventCount();
    bool pressed = false;
    for (;;) {
        if (session.StopRequested()) return Outcome::Stopped;
        const UpdateOutcome outcome = session.Outcome();
        const uint32_t now = os::TickCountMs();
        if (outcome.result == Outcome::Verified) {
            return AwaitUpdatedController(session, outcome);
        } else if (outcome.result) {
            return Settled(outcome, session);
        } else if (!pressed && !window.Started()) {
            // The user's press, on this thread as on the dialog's; not while
            // the flows took up a pending update themselves.
            if (window.IsControlEnabled(kUpdateStartButton) && InNormalMode(session) &&
                RunningUpdateThreads() == 0) {
                pressed = true;
                const DeviceView device = session.Device().Snapshot();
                record.device = os::DisplayDevicePath(device.currentDevicePath);
                record.deviceLocation = LocationOf(session.Device(), device.currentDevicePath);
                record.oldVersion = device.version;
                NoteController(session, "", record);
                OnUpdateStart(window);
                continue;
            }
            if (now - record.startMs > options.waitSeconds * 1000u) return Outcome::NoController;
        }
        seen = session.WaitForEvent(seen, kEventWakeMs);
    }
}

// The version the current device shows, when it is the controller at
// `location` (any, when that is empty); empty otherwise.
std::string VersionAt(const UpdateSession& session, const std::string& location) {
    const DeviceView device = session.Device().Snapshot();
    if (!location.empty() && LocationOf(session.Device(), device.currentDevicePath) != location) return {};
    return device.version;
}

// The version the updated controller shows once it is back: its identity is
// read a moment after it is seen, and only of the manager's current device
// (the one added last, which a controller that came back is), so this waits
// a little for it. The manager announces the identity, which wakes the wait.
std::string ReturnedVersion(const UpdateSession& session, const std::string& location) {
    SessionClock clock(session);
    const LookWait wait{.pauseMs = kEventWakeMs, .forMs = kIdentityWaitMs};
    return AwaitText([&] { return VersionAt(session, location); }, wait, clock);
}

std::string PendingNote() {
    std::error_code ignored;
    const std::string settings = SettingsFilePath.Get();
    if (settings.empty() || !std::filesystem::exists(Utf8ToPath(settings), ignored)) return "";
    return "; the started update stays pending in " + settings;
}

// The message that says how the update ended, empty for a success.
std::string EndMessage(Outcome outcome, const UpdateOutcome& ended, const UpdateOptions& options) {
    switch (outcome) {
        case Outcome::Verified: return "";
        case Outcome::VerifiedNotBack: return "the firmware was verified, but the controller has not come back in normal mode";
        case Outcome::NoController: return "No Touchscreen found.";
        case Outcome::NoFile: return "no firmware file was given: name one on the command line or answer on a terminal";
        case Outcome::Stopped: return "stopped" + PendingNote();
        case Outcome::Refused:
        case Outcome::Failed: break;
        // Outcomes of a verification or a read: not the single update's.
        case Outcome::Matched:
        case Outcome::Differs:
        case Outcome::Read:
        case Outcome::ReadNotBack:
        case Outcome::ReadLeftWaiting: break;
    }
    FtpSettings settings;
    std::string missing;
    if (options.internet && !LoadFtpSettings(settings, missing)) {
        return "update --internet needs the firmware server's settings (" + missing +
               "); set them with: brimlo-cli ftp-config --server HOST [--port N] --user NAME";
    }
    std::string message = outcome == Outcome::Refused ? "the update was refused" : "the update did not succeed";
    if (!ended.detail.empty()) message += ": " + WithLineFeeds(ended.detail);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message + PendingNote();
}

int ExitCode(Outcome outcome) { return OutcomeExitCode(outcome); }

void PrintResult(Outcome outcome, const std::string& message, const RunRecord& record) {
    nlohmann::json result = {{"event", "result"},
                             {"seconds", static_cast<double>(os::TickCountMs() - record.startMs) / 1000.0}};
    AddResultKeys(result, outcome);
    std::string device = record.device;
    if (device.empty()) device = os::DisplayDevicePath(CurrentDownload().devicePath);
    const std::string version = record.newVersion ? *record.newVersion : record.oldVersion.value_or("");
    AddControllerKeys(result, {record.location, record.serial, record.model, device, version});
    result["oldVersion"] = record.oldVersion ? nlohmann::json(Latin1ToUtf8(*record.oldVersion)) : nlohmann::json();
    result["newVersion"] = record.newVersion ? nlohmann::json(Latin1ToUtf8(*record.newVersion)) : nlohmann::json();
    const std::string file = SelectedFirmwarePath.Get();
    result["file"] = file.empty() ? nlohmann::json() : nlohmann::json(PathToUtf8(file));
    result["message"] = message.empty() ? nlohmann::json() : nlohmann::json(Latin1ToUtf8(message));
    std::printf("%s\n", JsonLine(WithSchema(std::move(result))).c_str());
}

// Adds the run to the update history once it pressed "Update Start" for a
// controller or took up a download; a run that did neither changed nothing
// and leaves no record.
void AddToHistory(Outcome outcome, const RunRecord& record) {
    const bool started = record.oldVersion.has_value() || CurrentDownload().began;
    if (outcome == Outcome::NoController || outcome == Outcome::NoFile || !started) return;
    ControllerRecord ended;
    ended.time = record.startTime;
    ended.location = record.location;
    ended.serialNumber = record.serial;
    ended.model = record.model;
    ended.path = record.device.empty() ? os::DisplayDevicePath(CurrentDownload().devicePath) : record.device;
    ended.oldVersion = record.oldVersion.value_or("");
    ended.newVersion = record.newVersion.value_or("");
    ended.file = SelectedFirmwarePath.Get();
    ended.backup = SavedFirmwareBackup();
    // The digest of the bytes the conversation flashed, not of the file as it
    // is now.
    const FlashedFirmware flashed = LastFlashedFirmware();
    if (flashed.name == ended.file) {
        ended.fileSha256 = flashed.sha256;
        ended.outsideBytes = flashed.outsideBytes;
    }
    ended.outcome = outcome;
    ended.seconds = static_cast<double>(os::TickCountMs() - record.startMs) / 1000.0;
    std::string warning;
    if (!AppendControllerRecord(ended, HistoryAction::Update, warning)) Warn(warning);
}

// Completes the record with the controller the update went to and, after a
// success, the version it came back with.
void NoteUpdatedController(const UpdateSession& session, Outcome outcome, RunRecord& record) {
    const std::string updatedLocation = session.Outcome().location;
    if (outcome == Outcome::Verified) record.newVersion = ReturnedVersion(session, updatedLocation);
    if (!updatedLocation.empty() && updatedLocation != record.deviceLocation) {
        // The update went to a controller other than the one pressed on (one
        // an earlier update left in download mode): the result tells that one.
        record.device.clear();
        record.oldVersion.reset();
        record.location.clear();
        record.serial.clear();
        record.model.clear();
    }
    NoteController(session, updatedLocation, record);
}

// With several controllers plugged in and nothing that names one, the
// single-device flow would update whichever came last
// (station/sole_controller.h): it is refused before anything runs, with the
// list, as a wrong command line. Empty when the flow may run. The bus it
// scanned is handed back in `scanned`: kept until the session's manager has
// loaded the HID library too, the library is loaded once.
std::string SeveralControllersRefusal(const std::string& tag, const UpdateOptions& options,
                                      std::unique_ptr<LineBus>& scanned, size_t& controllers) {
    // Without a settings file the session refuses the run itself.
    if (!BuildSettingsFilePath()) return "";
    scanned = std::make_unique<LineBus>(ManagerObjectNames::Tagged(tag).deviceMutex.c_str());
    const std::vector<LineController> seen = scanned->Scan();
    controllers = seen.size();
    const std::string refusal = SoleControllerRefusal(seen, ReadPendingUpdate().location);
    if (refusal.empty()) return "";
    return refusal + (options.internet ? "update --internet is for one controller alone: unplug the others, or "
                                         "name a firmware file and the controller with --device SELECTOR"
                                       : "name one with --device SELECTOR (its location, serial number or device "
                                         "path), or take every one the file fits with --all");
}

// What the run finds before its session: whether the simulation started
// (false with the error told by the caller), the several-controllers
// refusal (empty when the flow may run), the bus scanned for it and how many
// controllers that scan found (none also when it did not scan).
struct RunStart {
    bool simulated = false;
    std::string refusal;
    std::unique_ptr<LineBus> scanned;
    size_t controllers = 0;
};

RunStart StartSimulationAndCount(SimulatedController& simulation, const std::string& tag, const UpdateOptions& options,
                                 std::string& error) {
    RunStart started;
    started.simulated = simulation.Start(*options.simulation, error);
    if (!started.simulated) return started;
    MarkTimeline(TimelineMark::SimulationStarted);
    started.refusal = SeveralControllersRefusal(tag, options, started.scanned, started.controllers);
    return started;
}

// The session of the dialog's flow with this run's settings, the front end's
// choices and the terminal as its window. False with `error` set.
bool StartSession(UpdateSession& session, const std::string& tag, const UpdateOptions& options, TerminalWindow& window,
                  std::string& error) {
    UpdateSession::Settings settings;
    settings.names = ManagerObjectNames::Tagged(tag);
    settings.instanceMutexName = InstanceMutexName(tag);
    // A file on the command line replaces an update still pending.
    settings.replacePendingUpdate = !options.firmwarePath.empty();
    if (!session.Start(settings, error)) return false;
    if (!session.OsVersionProblem().empty()) Warn(session.OsVersionProblem());
    SetRunningSession(&session);
    UseInternet = options.internet ? 1 : 0;
    UseLocalFile = options.internet ? 0 : 1;
    SetDownloadModeEntryTimeout(options.modeWaitSeconds * 1000u);
    SetFirmwareBackupFolder(options.backupFolder);
    SetMainWindow(&window);
    return true;
}

// Drives the session to its end and shuts it down; the run's outcome, and in
// `ended` the flows' own record.
Outcome RunSession(UpdateSession& session, TerminalWindow& window, const UpdateOptions& options, RunRecord& record,
                   UpdateOutcome& ended) {
    Outcome outcome = Drive(session, window, options, record);
    NoteUpdatedController(session, outcome, record);
    // A stop is reported as what it left: the flows' own record, once every
    // update thread has ended.
    session.Shutdown();
    SetRunningSession(nullptr);
    ended = CurrentUpdateOutcome();
    // After a stop the flows may still have verified the device (the reset
    // went out); anything else they ended with is the stop's doing.
    if (outcome == Outcome::Stopped && ended.result == Outcome::Verified) outcome = Outcome::VerifiedNotBack;
    return outcome;
}

// The run's trust (LoadUpdateTrust) and the firmware file it names (none
// for --internet or an update taken up; its reading started with
// StartReadingNamedFirmware), offered to the flows; false when the file
// cannot be had, which is told already.
bool LoadUpdateFirmware(const UpdateOptions& options, FirmwareTrust trust, FirmwareReading& reading,
                        std::shared_ptr<const CheckedFirmware>& checked) {
    if (!ReadNamedFirmware(options.firmwarePath, reading, checked)) return false;
    SetRunTrust(std::move(trust), [](const std::string& line) { Warn(line); });
    if (checked != nullptr) OfferCheckedFirmware(checked);
    return true;
}

// Tells how the flows ended (the JSON result, the failure, a warning of
// bytes left unwritten, the last status line when quiet) and records the
// run in the history; the exit code of `outcome`.
int ReportUpdateEnd(const UpdateOptions& options, Outcome outcome, const UpdateOutcome& ended, const RunRecord& record,
                    const CheckedFirmware* checked, TerminalWindow& window) {
    const std::string message = EndMessage(outcome, ended, options);
    if (options.json) PrintResult(outcome, message, record);
    if (!message.empty()) Fail(message);
    const FlashedFirmware flashed = LastFlashedFirmware();
    if (flashed.outsideBytes && *flashed.outsideBytes != 0) Warn(DescribeOutsideBytes(*flashed.outsideBytes));
    // A file that failed its check never reached the controller: no record,
    // as in line mode, which refuses it before the scan.
    if (checked == nullptr || checked->Passed()) AddToHistory(outcome, record);
    MarkTimeline(TimelineMark::HistoryAdded);
    if (outcome == Outcome::Verified && !options.json && CurrentVerbosity() == Verbosity::Quiet)
        std::printf("%s\n", window.LastStatus().c_str());
    return ExitCode(outcome);
}

int RunUpdate(const UpdateOptions& options) {
    std::string tag, error;
    if (!ObjectTag(tag, error)) return Fail(error);
    // Before the scan and before download mode: a backup that could not be
    // written would stop the update only once the controller waits there.
    if (!options.backupFolder.empty() && !CheckBackupFolder(options.backupFolder, error)) return Fail(error);
    RunRecord record;
    record.startMs = os::TickCountMs();

    // Before any thread starts: the stop requests are taken by a thread of
    // their own from here on.
    InstallStopSignalHandlers(OnStopSignal);

    FirmwareTrust trust;
    if (!LoadUpdateTrust(options, trust)) return kExitFailure;
    MarkTimeline(TimelineMark::TrustLoaded);
    FirmwareReading reading = StartReadingNamedFirmware(options.firmwarePath);

    // Device files may stay open on the simulated controller to the end. A
    // file that cannot be read is told before a failure of the simulation
    // or the refusal, as if it had been read first.
    static SimulatedController simulation;
    RunStart started = StartSimulationAndCount(simulation, tag, options, error);
    std::shared_ptr<const CheckedFirmware> checked;
    if (!LoadUpdateFirmware(options, std::move(trust), reading, checked)) return kExitFailure;
    MarkTimeline(TimelineMark::FirmwareRead);
    if (!started.simulated) return Fail(error);
    // A file that failed its check and no controller to show the flow's
    // refusal on: told at once, rather than after the wait for a controller
    // that could take nothing.
    if (checked != nullptr && !checked->Passed() && started.scanned != nullptr && started.controllers == 0) {
        Fail(DescribeFirmwareFileRefusal(options.firmwarePath, checked->check));
        KeepSimulationAfterRun(simulation, options.simulation->memoryOutPath);
        return kExitFailure;
    }
    if (!started.refusal.empty()) {
        std::fprintf(stderr, "brimlo-cli update: %s\n", started.refusal.c_str());
        return KeepSimulationAfterRun(simulation, options.simulation->memoryOutPath) ? kExitUsage : kExitFailure;
    }
    MarkTimeline(TimelineMark::ControllersCounted);

    const YesNoAnswer answer = options.yes ? YesNoAnswer::Yes : options.no ? YesNoAnswer::No : YesNoAnswer::Ask;
    static ProgressView view(options.json ? ProgressView::Style::Silent : ProgressView::StyleForOutput());
    static TerminalWindow window(options.firmwarePath, answer, view, options.json);
    UpdateSession session;
    if (!StartSession(session, tag, options, window, error)) return Fail(error);
    started.scanned.reset();
    MarkTimeline(TimelineMark::SessionStarted);
    UpdateOutcome ended;
    const Outcome outcome = RunSession(session, window, options, record, ended);
    view.Finish(Succeeded(outcome) ? "" : OutcomeName(outcome));
    SetMainWindow(nullptr);

    const int code = ReportUpdateEnd(options, outcome, ended, record, checked.get(), window);
    return KeepSimulationAfterRun(simulation, options.simulation->memoryOutPath) ? code : kExitFailure;
}

using SharedOptions = std::shared_ptr<UpdateOptions>;

// The command with its usage and description; runs line mode with
// --device or --all, the flow of the dialog otherwise.
CLI::App* AddUpdateCommand(CommandSet& commands, const SharedOptions& options) {
    return commands.Add(
        "update", "Run the whole update as the dialog tool does; takes up an interrupted one",
        "[FILE.tfw | --internet] [--device SELECTOR | --all] [--force] [--trusted-key FILE.pub]... [--allow-unsigned] "
        "[--allow-downgrade] [--simulate [--sim-config F] [--sim-state F] "
        "[--sim-memory-out F]] [--backup DIR] [--yes|--no] [--wait SECONDS] [--mode-wait SECONDS] [--json] [-v|-q]",
        "Finds the controller in normal mode, asks it into download mode, erases, programs, verifies and restarts "
        "it. Without FILE.tfw it takes up the update that Brimlo.ini still names, or asks on the terminal. Exit "
        "codes: 0 verified and back in normal mode; 1 refused, failed or stopped; 2 a wrong command line, or "
        "several controllers plugged in and none named (they are listed: name one with --device); 3 "
        "verified, but the controller has not come back; in line mode 0 needs every controller to succeed and 3 "
        "means all were verified but one has not come back. " +
            std::string(kLineModeHelp),
        [options] { return options->all || !options->device.empty() ? RunLineUpdate(*options) : RunUpdate(*options); });
}

// Where the firmware comes from: FILE.tfw or --internet, one of them at
// most. Returns --internet.
CLI::Option* DefineFirmwareSource(CLI::App* command, UpdateOptions& options) {
    CLI::Option* file = command->add_option("FILE.tfw", options.firmwarePath, "The firmware file");
    CLI::Option* internet = command->add_flag("--internet", options.internet,
                                              "Take the newest firmware for the controller from the firmware server "
                                              "(brimlo-cli ftp-config sets it up)");
    internet->excludes(file);
    file->excludes(internet);
    return internet;
}

// Line mode: --device or --all, neither with --internet, and --force only
// with one of them.
void DefineLineMode(CommandSet& commands, CLI::App* command, const SharedOptions& options, CLI::Option* internet) {
    CLI::Option* device = command->add_option("--device", options->device,
                                              "Line mode: the one controller with this location, serial number or "
                                              "device path")
                              ->type_name("SELECTOR")
                              ->check(NamingText(kSelectorWhat));
    CLI::Option* all = command->add_flag("--all", options->all,
                                         "Line mode: every controller that the file fits, side by side");
    device->excludes(all);
    all->excludes(device);
    internet->excludes(device)->excludes(all);
    CLI::Option* force = command->add_flag(
        "--force", options->force,
        "With --device or --all: whatever model the file's name names (--all: every controller)");
    commands.AddCheck(command, [options, force]() -> std::string {
        if (force->count() == 0 || options->all || !options->device.empty()) return "";
        return "--force needs --device or --all";
    });
}

// Which files may be written: the trusted keys, and the two exceptions.
void DefineTrustOptions(CLI::App* command, UpdateOptions& options) {
    AddTrustedKeyOption(command, options.trustedKeys);
    command->add_flag("--allow-unsigned", options.allowUnsigned,
                      "With trusted keys known: write a local file that has no signature");
    command->add_flag("--allow-downgrade", options.allowDowngrade,
                      "Write a signed file whose version is older than the controller's");
}

// The answer to the flow's question and the waits for the controller; line
// mode asks nothing and waits as its scan found.
void DefineAnswersAndWaits(CommandSet& commands, CLI::App* command, const SharedOptions& options) {
    CLI::Option* yes = command->add_flag("-y,--yes,--assume-yes", options->yes, "Answer Yes to the flow's question");
    CLI::Option* no = command->add_flag("--no", options->no, "Answer No to the flow's question");
    yes->excludes(no);
    no->excludes(yes);
    CLI::Option* wait = command->add_option("--wait", options->waitSeconds, "Wait this long for a controller (default 10)")
                            ->type_name("SECONDS")
                            ->transform(NumberBetween(0, 86400));
    // Line mode takes the controllers its scan found and asks nothing.
    commands.AddCheck(command, [options, yes, no, wait]() -> std::string {
        if (!options->all && options->device.empty()) return "";
        for (const CLI::Option* single : {yes, no, wait})
            if (single->count() != 0) return single->get_name() + " is not for --device or --all";
        return "";
    });
    command->add_option("--mode-wait", options->modeWaitSeconds,
                        "Wait this long for the controller in download mode once asked (default 90)")
        ->type_name("SECONDS")
        ->transform(NumberBetween(0, 86400));
}

// The backup before the erase, the output and the simulated controller.
void DefineBackupAndOutput(CommandSet& commands, CLI::App* command, UpdateOptions& options) {
    command->add_option("--backup", options.backupFolder,
                        "Save each controller's firmware as Intel HEX into this folder before it is erased "
                        "(named by serial number or location and the time); a backup that fails stops the "
                        "update before the erase")
        ->type_name("DIR")
        ->check(NamingText("a folder"));
    AddJsonOption(command, options.json,
                  "One JSON object per status line and stage, then the result (line mode: one result per "
                  "controller)");
    AddVerbosityOptions(command);
    AddSimulationOptions(commands, command, kSimStateOption | kSimMemoryOutOption, options.simulation);
}

}  // namespace

// The options in the order the help lists them.
void DefineUpdate(CommandSet& commands) {
    auto options = std::make_shared<UpdateOptions>();
    CLI::App* command = AddUpdateCommand(commands, options);
    CLI::Option* internet = DefineFirmwareSource(command, *options);
    DefineLineMode(commands, command, options, internet);
    DefineTrustOptions(command, *options);
    DefineAnswersAndWaits(commands, command, options);
    DefineBackupAndOutput(commands, command, *options);
}
