// The update control: the start handler, the file choice, the preparation
// thread with its download-mode requests, and the download thread.
#include "shell/update_control.h"
#include "support/utf8_path.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <filesystem>
#include <system_error>
#include <vector>

#include "update/controller_places.h"
#include "update/controller_steps.h"
#include "update/controller_update.h"
#include "shell/device_link.h"
#include "update/download_mode_request.h"
#include "update/download_progress.h"
#include "update/line_pending.h"
#include "shell/internet_update.h"
#include "shell/run_trust.h"
#include "shell/settings_file.h"
#include "shell/shell_state.h"
#include "shell/status_log.h"
#include "update/update_outcome.h"
#include "update/update_steps.h"
#include "update/waits.h"
#include "firmware/bootloader.h"
#include "firmware/checked_firmware.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "os/device_path_display.h"
#include "os/last_error.h"
#include "os/private_profile.h"
#include "os/thread.h"
#include "support/oc_hand.h"
#include "support/timeline.h"

namespace {

bool FileExists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(Utf8ToPath(path), ignored);
}

// " NAME" from the part of the path after its last separator; a path without
// one leaves the label as it was.
void RefreshFileLabel() {
    const std::string path = SelectedFirmwarePath.Get();
    if (path.empty()) {
        SelectedFileLabel.Clear();
        return;
    }
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return;
    SelectedFileLabel.Set(" " + path.substr(separator + 1));
}

std::atomic<int32_t> runningUpdateThreads{0};
std::atomic<bool> updateWorkStopped{false};
// Set while a download thread talks to the bootloader: one conversation at a
// time, whatever the monitor loop saw (a restart request from another
// process makes the bootloader leave and return in the table while it stays
// on the bus).
std::atomic<bool> downloadRunning{false};

// The firmware the preparation thread read and checked, for the download
// thread that flashes it (firmware/checked_firmware.h).
std::mutex preparedLock;
std::shared_ptr<const CheckedFirmware> preparedFirmware;

// The backup folder a front end set (the dialog sets none), and the file the
// last download saved there.
std::mutex backupLock;
std::string backupFolder;
std::string savedBackup;

void NoteSavedBackup(const std::string& path) {
    std::lock_guard guard(backupLock);
    savedBackup = path;
}

// Where the download saves the controller's firmware before it erases: the
// folder set, and the serial number the scan lists at the controller's
// location (the bootloader's, else any interface's there) that names the file.
BackupTarget BackupTargetAt(const std::string& location, const std::string& devicePath) {
    BackupTarget target;
    {
        std::lock_guard guard(backupLock);
        target.folder = backupFolder;
    }
    target.location = location;
    if (target.folder.empty() || DeviceManager.published == nullptr) return target;
    ListedInterface listed;
    if (DeviceManager.published->Lists(devicePath, &listed)) {
        target.serial = listed.serialNumber;
        if (target.location.empty()) target.location = listed.location;
    }
    if (target.serial.empty() && !target.location.empty()) {
        for (const ListedInterface& there : DeviceManager.published->InterfacesAt(target.location))
            if (!there.serialNumber.empty()) {
                target.serial = there.serialNumber;
                break;
            }
    }
    return target;
}

void KeepPreparedFirmware(std::shared_ptr<const CheckedFirmware> firmware) {
    std::lock_guard guard(preparedLock);
    preparedFirmware = std::move(firmware);
}

// The prepared firmware when it was read from `path`; null otherwise.
std::shared_ptr<const CheckedFirmware> PreparedFirmwareAt(const std::string& path) {
    std::lock_guard guard(preparedLock);
    return preparedFirmware != nullptr && preparedFirmware->name == path ? preparedFirmware : nullptr;
}

// What the last conversation flashed, for the record of the run.
std::mutex flashedLock;
FlashedFirmware flashed;

void NoteFlashed(const CheckedFirmware& firmware, const DownloadJob& job) {
    std::lock_guard guard(flashedLock);
    flashed = FlashedFirmware{firmware.name, firmware.sha256, std::nullopt};
    // Known once the file was mapped onto the regions the bootloader reported.
    if (job.mapped.fault == FirmwareFault::None && job.mapped.placedBytes + job.mapped.outsideBytes != 0)
        flashed.outsideBytes = job.mapped.outsideBytes;
}

// The signature's verdict for the file the flow is about to take to a
// controller (`controller`: its facts in normal mode). A refusal is handed
// back with the flow's own failure text and the verdict's line.
SignatureVerdict JudgeForController(const CheckedFirmware& firmware, const std::optional<ControllerFacts>& controller) {
    // A file the internet source downloaded is never written unsigned.
    const FileOrigin origin = UseInternet == 1 && UseLocalFile == 0 ? FileOrigin::Internet : FileOrigin::Local;
    SignatureVerdict verdict = JudgeCheckedFirmware(firmware, RunTrust(), controller, origin);
    if (!verdict.Accepted()) {
        AppendStatus(kStatusFileRefused);
        ReportFailure((" " + verdict.line + "\r\n").c_str(), verdict.line);
    }
    return verdict;
}

// An accepted verdict as the front end shows it: a good signature or an
// allowed unsigned file as one log line, "not signed: no trusted key" only
// where the front end warns (the dialog's log stays as it was).
void ShowSignature(const SignatureVerdict& verdict) {
    if (verdict.standing == SignatureStanding::NoTrustedKey)
        WarnOfTrust(verdict.line);
    else if (verdict.Accepted())
        AppendStatus((" " + verdict.line + "\r\n").c_str());
}

bool AcceptSignature(const CheckedFirmware& firmware, const std::optional<ControllerFacts>& controller) {
    const SignatureVerdict verdict = JudgeForController(firmware, controller);
    if (verdict.Accepted()) ShowSignature(verdict);
    return verdict.Accepted();
}

// The firmware at `path` as it was checked: the preparation thread's when it
// checked that file, else checked now (an update an earlier process
// prepared): then its bytes must be those the pending entry recorded and its
// signature is judged again. Null, with the failure handed back, when it
// does not pass.
std::shared_ptr<const CheckedFirmware> CheckedFirmwareAt(const std::string& path) {
    if (std::shared_ptr<const CheckedFirmware> prepared = PreparedFirmwareAt(path)) return prepared;
    std::shared_ptr<const CheckedFirmware> checked = ReadCheckedFirmware(path);
    if (!checked->Passed()) {
        ReportFailure(kStatusFileRefused, DescribeFirmwareFileRefusal(path, checked->check));
        return nullptr;
    }
    if (const std::string changed = ChangedSincePendingRefusal(*checked, ReadPendingUpdate().sha256);
        !changed.empty()) {
        AppendStatus(kStatusFileRefused);
        ReportFailure((" " + changed + "\r\n").c_str(), changed);
        return nullptr;
    }
    if (!AcceptSignature(*checked, std::nullopt)) return nullptr;
    return checked;
}

// The wait for download mode: whether a request is out, and since when.
std::atomic<bool> downloadModeRequested{false};
std::atomic<uint32_t> downloadModeRequestedAtMs{0};
std::atomic<uint32_t> downloadModeEntryTimeoutMs{kDownloadModeWaitMs};

// Runs the routine `argument` points to and counts it while it runs.
uint32_t RunCounted(void* argument) {
    const uint32_t result = (*static_cast<const os::ThreadRoutine*>(argument))(nullptr);
    --runningUpdateThreads;
    return result;
}

void StartDetached(const os::ThreadRoutine& routine) {
    ++runningUpdateThreads;
    OCHand_CloseHandle thread{nullptr};
    thread.Reset(os::StartThread(RunCounted, const_cast<os::ThreadRoutine*>(&routine)));
    if (thread.IsEmpty()) --runningUpdateThreads;
}

constexpr os::ThreadRoutine kPrepareRoutine = PrepareUpdateThread;
constexpr os::ThreadRoutine kDownloadRoutine = DownloadThread;

// The device path the monitor loop keeps. A state change empties it for a
// moment (the loop asks for it again at once); a thread about to open it
// waits for it to come back (kDevicePathWait) while a device is still
// present.
std::string AwaitDownloadDevicePath() {
    SystemClock clock(&updateWorkStopped);
    std::string path;
    LookUntil([&] { return !(path = DownloadDevicePath.Get()).empty() || CurrentProductId() == 0; }, kDevicePathWait,
              clock);
    return path;
}

// Each bootloader step's stage for the user, and its start for the front
// ends that show the bytes move.
void ShowBootStep(BootStep step, void* context) {
    const DownloadJob& job = *static_cast<const DownloadJob*>(context);
    NotePublishedStep(job, step);
    switch (step) {
        case BootStep::Query:
            OverallProgress = kProgressBootloader;
            AppendStatus(kStatusDownloadStart);
            break;
        case BootStep::Program:
            OverallProgress = kProgressProgramming;
            AppendStatus(kStatusUpdating);
            break;
        case BootStep::Verify:
            OverallProgress = kProgressVerifying;
            AppendStatus(kStatusVerifying);
            break;
    }
}

// The preparation thread's end without a request: the failure handed back
// and recorded.
uint32_t RefusePreparation(const char* message, std::string detail = {}) {
    ReportFailure(message, std::move(detail));
    return 0;
}

// The preparation's read and check of the file (firmware/checked_firmware.h),
// kept for the download thread. False with the refusal handed back and a
// downloaded file that failed it removed.
bool PrepareFirmware(const std::string& firmware) {
    std::shared_ptr<const CheckedFirmware> checked = PreparedFirmwareAt(firmware);
    if (checked == nullptr) checked = ReadCheckedFirmware(firmware);
    if (!checked->Passed()) {
        DiscardRefusedDownload(firmware);
        RefusePreparation(kStatusFileRefused, DescribeFirmwareFileRefusal(firmware, checked->check));
        return false;
    }
    // A downloaded file's signature from the server must also name what its
    // server name names; the refusal's reason goes to the log before the
    // flow's own message. The signature line itself is shown once, by the
    // judgement every file gets before the controller is touched.
    std::string signatureLine;
    if (!JudgeDownloadedFile(firmware, checked->bytes, signatureLine)) {
        DiscardRefusedDownload(firmware);
        AppendStatus((" " + signatureLine + "\r\n").c_str());
        RefusePreparation(kStatusFileRefused, signatureLine);
        return false;
    }
    KeepPreparedFirmware(std::move(checked));
    return true;
}

// The preparation's request to the current device in normal mode (product
// `productId`), as the thread's result.
uint32_t AskForDownloadMode(int32_t productId) {
    const bool hid = (CurrentDeviceFlags() & kDeviceFlagHidCurrent) != 0;
    if (!hid && productId != kPipeProductId) {
        // A device of no kind that takes the request: nothing is sent, and
        // the update waits for download mode as after a request.
        OverallProgress = kProgressDownloadMode;
        return 1;
    }
    if (hid && (CurrentSettings() & (kSettingFeature1Held | kSettingFeature2Held)) != 0)
        return RefusePreparation(kStatusLedTest);
    if (UpdateWorkStopped()) return RefusePreparation(kStatusStopped);
    if ((hid ? RequestDownloadModeHid() : RequestDownloadModePipe()) == 0) return RefusePreparation(kStatusFailed);
    NoteDownloadModeRequested();
    OverallProgress = kProgressDownloadMode;
    return 1;
}

// The location of the pending entry's controller while this process's
// scan lists its bootloader: an update cut off there waits for its
// firmware. Empty when the entry names none, or it is not in download mode.
std::string WaitingBootloaderLocation() {
    const std::string location = ReadPendingUpdate().location;
    if (location.empty() || DeviceManager.published == nullptr) return {};
    return BootloadersAt(*DeviceManager.published, location).empty() ? std::string() : location;
}

// Where the current device is plugged in: the location of the interface
// the manager's answer names (the path waited for as the request will be);
// empty when it has none.
std::string CurrentDeviceLocation() {
    if (DeviceManager.published == nullptr || CurrentProductId() == 0) return {};
    return LocationOf(*DeviceManager.published, AwaitDownloadDevicePath());
}

// The download thread's steps are the engine's (update/controller_update.h):
// the bootloader it is to talk to shows up, opens, takes the firmware and
// runs the conversation; the thread words each end and records it. A
// download follows the controller at `location` (the pending entry's); with
// none (an entry of an older program, an interface without location) it
// follows the manager's current device, as a single controller is followed.
class DownloadSite : public BootloaderSite {
public:
    explicit DownloadSite(std::string location) : location_(std::move(location)) {}

    // Those at the location, else the current device when it is in download
    // mode.
    size_t CountThere() override {
        if (location_.empty()) return CurrentProductId() == kBootloaderProductId ? 1 : 0;
        const PublishedDevice* published = DeviceManager.published;
        return published != nullptr ? BootloadersAt(*published, location_).size() : 0;
    }

    // The one interface this process's scan lists at the location (empty
    // while there is not exactly one), else the device path the monitor loop
    // keeps.
    std::string PathToOpen() override {
        if (location_.empty()) return AwaitDownloadDevicePath();
        if (DeviceManager.published == nullptr) return {};
        const std::vector<ListedInterface> found = BootloadersAt(*DeviceManager.published, location_);
        return found.size() == 1 ? found.front().path : std::string();
    }

private:
    const std::string location_;
};

// What the dialog shows while the engine runs: the open as a timeline mark,
// the published download from the mapping on, each bootloader step's status
// line and progress value, and a line for every failed open try.
class DownloadWatch : public UpdateObserver {
public:
    explicit DownloadWatch(DownloadJob& job) : job_(job) {}

    void OnStage(UpdateStage stage) override {
        if (stage == UpdateStage::Opened) MarkTimeline(TimelineMark::BootloaderOpened);
        if (stage == UpdateStage::Mapped) BeginPublishedDownload(job_);
    }
    void OnBootStep(BootStep step) override { ShowBootStep(step, &job_); }
    void OnFailedOpen(const std::string&) override { AppendStatus(kStatusOpenFailed); }

private:
    DownloadJob& job_;
};

// The end of the wait for the bootloader: at `location`, exactly one (two
// there cannot be told apart, and bootloaders elsewhere are not this
// update's), else the current device in download mode. Returns false with
// the failure handed back when it did not show.
bool BootloaderShowed(const UpdateResult& result, const std::string& location) {
    switch (result.end) {
        case UpdateEnd::NoBootloader:
            ReportFailure(location.empty() ? kStatusNoTouchscreen : NoBootloaderAtStatus(location).c_str());
            return false;
        case UpdateEnd::SeveralBootloaders: ReportFailure(SeveralBootloadersAtStatus(location).c_str()); return false;
        case UpdateEnd::StoppedWaiting: break;
        default: return true;
    }
    ReportFailure(kStatusStopped);
    RecordUpdateResult(Outcome::Stopped, "stopped while waiting for download mode");
    return false;
}

// The end of the open tries. Returns false with the failure handed back,
// and a stop recorded as such.
bool BootloaderOpened(const UpdateResult& result) {
    switch (result.end) {
        case UpdateEnd::OpenFailed:
            ReportFailure(kStatusFailed, "cannot open the device " +
                                             (result.path.empty() ? std::string("(no device path)")
                                                                  : os::DisplayDevicePath(result.path)) +
                                             ": " + result.openError);
            return false;
        case UpdateEnd::StoppedOpening: break;
        default: return true;
    }
    ReportFailure(kStatusStopped);
    RecordUpdateResult(Outcome::Stopped, "stopped before the bootloader opened");
    return false;
}

// The end of the firmware's mapping onto the opened job: false, with the job
// closed and a refused mapping of the file at `path` handed back (a file that
// did not pass was handed back as it was read).
bool FirmwareMapped(DownloadJob& job, const UpdateResult& result, const std::string& path) {
    if (result.end != UpdateEnd::NoFirmware && result.end != UpdateEnd::MappingRefused) return true;
    CloseJob(job);
    if (result.end == UpdateEnd::MappingRefused)
        ReportFailure(kStatusFileRefused, DescribeFirmwareFileRefusal(path, result.check));
    return false;
}

// Where the opened bootloader is plugged in: the download's own location,
// else the one this process's scan lists for the path it opened.
std::string OpenedLocation(const std::string& location, const std::string& devicePath) {
    if (!location.empty() || DeviceManager.published == nullptr) return location;
    return LocationOf(*DeviceManager.published, devicePath);
}

// After a success every pending entry of the controller goes: Brimlo.ini,
// and line mode's entry at its location (BrimloLine.ini), whose file the
// next line-mode run would otherwise flash over this one.
void ForgetPendingUpdates(const std::string& location) {
    std::string reason;
    if (!DeleteSettingsFile(reason)) AppendStatus((" Fail to delete the settings file " + reason + "\r\n").c_str());
    LinePendingFile line(os::SettingsFileLocation(kLinePendingFileName));
    if (location.empty() || line.Path().empty()) return;
    if (!ForgetPendingAt(location, {&line}, reason))
        AppendStatus((" Fail to delete the settings file " + reason + "\r\n").c_str());
}

// The end of a conversation that ran: the status line, the pending entries
// deleted after a success, the bar, the buttons, and the record, which
// names the controller's location for the front end that waits for it.
// `failure` (may be empty) says why a conversation that did not verify
// ended, when the job's fault does not (a backup that was not saved).
void FinishDownload(DownloadJob& job, bool verified, const std::string& location, const std::string& failure = {}) {
    if (verified) {
        AppendStatus(kStatusSuccess);
        ForgetPendingUpdates(location);
        OverallProgress = kProgressSucceeded;
    } else {
        AppendStatus(job.fault == JobFault::Stopped ? kStatusStopped : kStatusFailed);
    }
    if (AppWindow* window = MainWindow()) window->EnableControl(kClearButton, !SelectedFirmwarePath.Empty());
    UpdateFinished = 1;
    CloseJob(job);
    if (verified)
        RecordUpdateResult(Outcome::Verified, {}, location);
    else
        RecordUpdateResult(job.fault == JobFault::Stopped ? Outcome::Stopped : Outcome::Failed,
                           failure.empty() ? std::string(DescribeJobFault(job.fault)) : failure, location);
}

}  // namespace

void TakeFirmwareSourceResult(SourceResult result) {
    if (result == SourceResult::Downloaded)
        StartPrepareThread();
    else
        AskForLocalFile();
}

void OnUpdateStart(AppWindow& window) {
    ClearUpdateResult();
    OverallProgress = kProgressIdle;
    window.EnableControl(kUpdateStartButton, false);
    window.EnableControl(kInternetRadio, false);
    window.EnableControl(kLocalFileRadio, false);
    window.EnableControl(kClearButton, false);

    const std::string selected = SelectedFirmwarePath.Get();
    if (!selected.empty()) {
        // The same file again: no new log, no question.
        if (FileExists(selected)) {
            StartPrepareThread();
            return;
        }
        // The stale path stays as the dialog's initial name.
        SelectedFileLabel.Clear();
    }
    ClearStatus();
    AppendStatus(kStatusUpdateStart);
    OverallProgress = kProgressStarted;
    if (UseInternet == 1 && UseLocalFile == 0) {
        StartInternetUpdate(TakeFirmwareSourceResult);
    } else {
        char path[kShellPathSize];
        CopyShellText(path, sizeof path, selected);
        const bool chosen = SelectFirmwareFile(window, path, sizeof path) == 1;
        SelectedFirmwarePath.Set(path);
        if (chosen) StartPrepareThread();
    }
    RefreshFileLabel();
}

int32_t SelectFirmwareFile(AppWindow& window, char* path, size_t size) {
    AppendStatus(kStatusSelectFile);
    OverallProgress = kProgressAskingForFile;
    if (window.AskForFirmwareFile(path, size)) {
        OverallProgress = kProgressFileChosen;
        return 1;
    }
    if (size != 0) path[0] = '\0';
    OverallProgress = kProgressIdle;
    AppendStatus(kStatusCancelled);
    window.EnableControl(kUpdateStartButton, true);
    RecordUpdateResult(Outcome::NoFile, kStatusCancelled);
    return 0;
}

void AskForLocalFile() {
    AppWindow* window = MainWindow();
    if (window == nullptr) return;
    char path[kShellPathSize];
    CopyShellText(path, sizeof path, SelectedFirmwarePath.Get());
    const bool chosen = SelectFirmwareFile(*window, path, sizeof path) == 1;
    SelectedFirmwarePath.Set(path);
    if (chosen) StartPrepareThread();
    RefreshFileLabel();
}

uint32_t PrepareUpdateThread(void*) {
    // The path checked here is the path recorded and, later, flashed.
    MarkTimeline(TimelineMark::PreparationStarts);
    const std::string firmware = SelectedFirmwarePath.Get();
    if (!PrepareFirmware(firmware)) return 0;
    MarkTimeline(TimelineMark::FirmwarePrepared);
    const std::shared_ptr<const CheckedFirmware> checked = PreparedFirmwareAt(firmware);
    // The update goes to the controller an earlier one left in download
    // mode, when it still waits there; else to the current device.
    const std::string waiting = WaitingBootloaderLocation();
    // The signature, before the controller is touched: for the current
    // device in normal mode with its model and version; a bootloader names
    // neither.
    std::optional<ControllerFacts> facts;
    if (waiting.empty() && DeviceManager.published != nullptr && CurrentProductId() != 0 &&
        CurrentProductId() != kBootloaderProductId) {
        const DeviceView device = DeviceManager.published->Snapshot();
        facts = FactsOfController(device.product, device.version);
    }
    const SignatureVerdict verdict = JudgeForController(*checked, facts);
    if (!verdict.Accepted()) return 0;
    AppendStatus(kStatusReady);
    ShowSignature(verdict);
    if (UpdateWorkStopped()) return RefusePreparation(kStatusStopped);
    const std::string location = !waiting.empty() ? waiting : CurrentDeviceLocation();
    std::string reason;
    if (!WritePendingFirmware(firmware, location, reason, checked->sha256))
        return RefusePreparation(kStatusSettingsFailed, reason);
    OverallProgress = kProgressFileChecked;

    const int32_t productId = CurrentProductId();
    if (waiting.empty() && productId == 0) return RefusePreparation(kStatusNoTouchscreen);
    if (!waiting.empty() || productId == kBootloaderProductId) {
        OverallProgress = kProgressDownloadMode;
        DownloadLocation.Set(location);
        StartDownloadThread();
        return 1;
    }
    return AskForDownloadMode(productId);
}

int32_t RequestDownloadModePipe() {
    AppendStatus(kStatusRequestReady);
    const bool expected = CurrentProductId() == kPipeProductId;
    if (!WriteDownloadModeRequest(AwaitDownloadDevicePath(), 0)) return 0;
    return expected ? 1 : 0;
}

int32_t RequestDownloadModeHid() {
    AppendStatus(kStatusRequestReady);
    const bool expected = (CurrentDeviceFlags() & kDeviceFlagHidCurrent) != 0;
    // A length of 0 would choose the pipe framing; no HID report has it.
    const uint32_t length = static_cast<uint16_t>(RequestReportLength.load());
    if (length == 0 || !WriteDownloadModeRequest(AwaitDownloadDevicePath(), length)) return 0;
    return expected ? 1 : 0;
}

uint32_t DownloadThread(void*) {
    if (downloadRunning.exchange(true)) return 0;
    struct Running {
        ~Running() { downloadRunning = false; }
    } running;
    MarkTimeline(TimelineMark::DownloadThreadStarts);
    const std::string location = DownloadLocation.Get();
    DownloadJob job;
    JobProgress progress;
    job.progress = &progress;
    DownloadSite site(location);
    DownloadWatch watch(job);
    SystemClock clock(&updateWorkStopped);
    std::string path;    // the file, as named once the bootloader opened
    std::string opened;  // where the opened bootloader is, learnt before its reset
    const UpdateInputs inputs{
        .site = &site,
        .sightingWait = kDialogBootloaderWait,
        .openTries = kDialogBootloaderOpen,
        .clock = &clock,
        .stop = &updateWorkStopped,
        .firmware = [&] { return CheckedFirmwareAt(path = SelectedFirmwarePath.Get()); },
        .backup = [&](const std::string& devicePath) {
            opened = OpenedLocation(location, devicePath);
            return BackupTargetAt(opened, devicePath);
        },
        .observer = &watch};
    const UpdateResult result = ControllerUpdate(job, inputs).Run();
    if (!BootloaderShowed(result, location) || !BootloaderOpened(result) || !FirmwareMapped(job, result, path))
        return 0;
    NoteSavedBackup(result.backup.path);
    EndPublishedDownload();
    NoteFlashed(*result.firmware, job);
    FinishDownload(job, result.end == UpdateEnd::Verified, opened, result.backup.error);
    return 0;
}

std::string NoBootloaderAtStatus(const std::string& location) {
    return " No Touchscreen in download mode at " + location + ".\r\n";
}

std::string SeveralBootloadersAtStatus(const std::string& location) {
    return " More than one Touchscreen in download mode at " + location + ".\r\n";
}

void StartPrepareThread() { StartDetached(kPrepareRoutine); }

void OfferCheckedFirmware(std::shared_ptr<const CheckedFirmware> firmware) { KeepPreparedFirmware(std::move(firmware)); }

FlashedFirmware LastFlashedFirmware() {
    std::lock_guard guard(flashedLock);
    return flashed;
}

void StartDownloadThread() { StartDetached(kDownloadRoutine); }

int32_t RunningUpdateThreads() { return runningUpdateThreads.load(); }

void StopUpdateWork() { updateWorkStopped = true; }

void AllowUpdateWork() { updateWorkStopped = false; }

bool UpdateWorkStopped() { return updateWorkStopped.load(); }

const std::atomic<bool>& UpdateWorkStopFlag() { return updateWorkStopped; }

void SetFirmwareBackupFolder(const std::string& folder) {
    std::lock_guard guard(backupLock);
    backupFolder = folder;
    savedBackup.clear();
}

std::string SavedFirmwareBackup() {
    std::lock_guard guard(backupLock);
    return savedBackup;
}

void SetDownloadModeEntryTimeout(uint32_t timeoutMs) { downloadModeEntryTimeoutMs = timeoutMs; }

void NoteDownloadModeRequested() {
    downloadModeRequestedAtMs = os::TickCountMs();
    downloadModeRequested = true;
}

void NoteDownloadModeEntered() { downloadModeRequested = false; }

void EndDownloadModeWaitIfOverdue() {
    if (!downloadModeRequested || os::TickCountMs() - downloadModeRequestedAtMs.load() < downloadModeEntryTimeoutMs)
        return;
    downloadModeRequested = false;
    ReportFailure(kStatusNoDownloadMode);
}
