// One controller's job in a line-mode run.
#include "update/line_job.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "update/controller_steps.h"
#include "update/controller_update.h"
#include "update/download_mode_request.h"
#include "update/location_waits.h"
#include "update/update_history.h"
#include "update/update_steps.h"
#include "firmware/bootloader.h"
#include "firmware/firmware_file.h"
#include "update/firmware_name.h"
#include "update/firmware_trust.h"
#include "os/device_path_display.h"
#include "os/last_error.h"
#include "os/thread.h"

namespace {

class Job : public UpdateObserver {
public:
    Job(const LinePlan& plan, const LineSettings& settings, LineJobWatch& watch)
        : plan_(plan),
          settings_(settings),
          watch_(watch),
          location_(plan.controller.location),
          systemClock_(settings.stop),
          clock_(settings.clock != nullptr ? *settings.clock : systemClock_) {
        record_.time = HistoryTime(std::chrono::system_clock::now());
        record_.location = location_;
        record_.serialNumber = plan.controller.serialNumber;
        record_.path = os::DisplayDevicePath(plan.controller.InDownloadMode() ? plan.controller.bootloaderPaths.front()
                                                                              : plan.controller.requestPath);
        record_.model = ControllerModel(plan.identity.product);
        record_.oldVersion = plan.identity.version;
        record_.file = plan.firmwarePath;
        job_.stop = settings.stop;
        job_.progress = &watch.progress;
    }

    ControllerRecord Run() {
        const uint32_t start = os::TickCountMs();
        RunSteps();
        CloseJob(job_);
        record_.seconds = static_cast<double>(os::TickCountMs() - start) / 1000.0;
        watch_.outcome = record_.outcome;
        Enter(LineStage::Ended);
        return record_;
    }

private:
    void Enter(LineStage stage) {
        watch_.stage = stage;
        if (settings_.onStage) settings_.onStage(plan_, stage);
    }

    void End(Outcome outcome, std::string message = {}) {
        record_.outcome = outcome;
        record_.message = std::move(message);
    }

    // Why the controller is left as it is, for a failure after step 1.
    std::string PendingNote() const {
        return plan_.task == LineTask::Update ? "; the update stays pending in " + settings_.pending->Path() : "";
    }

    void RunSteps() {
        const bool update = plan_.task == LineTask::Update;
        const bool inNormalMode = !plan_.controller.InDownloadMode();
        FirmwareCheck check;
        // The check, before the controller is touched.
        if (!TakeCheckedFirmware(check))
            return End(Outcome::Failed, DescribeFirmwareFileRefusal(plan_.firmwarePath, check));
        if (const std::string refusal = TrustRefusal(inNormalMode); !refusal.empty())
            return End(Outcome::Refused, refusal);
        std::string reason;
        const PendingEntry entry(location_, plan_.firmwarePath, plan_.controller.serialNumber, record_.model,
                                 firmware_->sha256);
        if (update && !settings_.pending->Record(entry, reason))
            return End(Outcome::Failed, "the update cannot be recorded: " + reason);
        if (inNormalMode && !AskForDownloadMode()) return;
        LineBootloaderSite site(*settings_.bus, location_);
        ControllerUpdate engine(job_, EngineInputs(site));
        const UpdateResult result = update ? engine.Run() : engine.Reach();
        if (!AwaitBootloader(result) || !OpenBootloader(result)) return;
        if (result.end == UpdateEnd::NoFirmware || result.end == UpdateEnd::MappingRefused)
            return End(Outcome::Failed, DescribeFirmwareFileRefusal(plan_.firmwarePath, result.check) + PendingNote());
        if (update)
            Program(result);
        else
            Compare(inNormalMode);
        // The mapping onto the regions the bootloader reported.
        if (job_.mapped.fault == FirmwareFault::None && job_.mapped.placedBytes + job_.mapped.outsideBytes != 0)
            record_.outsideBytes = job_.mapped.outsideBytes;
    }

    // The plan's checked firmware, or the file checked now.
    bool TakeCheckedFirmware(FirmwareCheck& check) {
        firmware_ = plan_.firmware != nullptr ? plan_.firmware : ReadCheckedFirmware(plan_.firmwarePath);
        record_.fileSha256 = firmware_->sha256;
        record_.outsideBytes.reset();
        check = firmware_->check;
        return firmware_->Passed();
    }

    // Why the checked file may not go to this controller; empty when it may:
    // a take-up of a file whose bytes changed since its entry was recorded,
    // or a signature the run's trust refuses (the controller's model and
    // version known in normal mode only).
    std::string TrustRefusal(bool inNormalMode) const {
        if (plan_.firmware == nullptr) {
            if (std::string changed = ChangedSincePendingRefusal(*firmware_, RecordedSha256()); !changed.empty())
                return changed;
        }
        if (settings_.trust == nullptr) return "";
        std::optional<ControllerFacts> facts;
        if (inNormalMode) facts = FactsOfController(plan_.identity.product, plan_.identity.version);
        const SignatureVerdict verdict = JudgeCheckedFirmware(*firmware_, *settings_.trust, facts);
        if (verdict.Accepted()) return "";
        // The outcome says "refused" already.
        constexpr std::string_view kRefused = "refused: ";
        return verdict.line.rfind(kRefused, 0) == 0 ? verdict.line.substr(kRefused.size()) : verdict.line;
    }

    // The SHA-256 the pending entry of this location recorded for the file;
    // empty when none did.
    std::string RecordedSha256() const {
        std::vector<PendingEntry> entries;
        std::string ignored;
        if (settings_.pending == nullptr || !settings_.pending->Read(entries, ignored)) return "";
        for (const PendingEntry& entry : entries)
            if (entry.location == location_ && entry.firmware == plan_.firmwarePath) return entry.sha256;
        return "";
    }

    bool AskForDownloadMode() {
        if (clock_.Stopped()) {
            Forget();
            End(Outcome::Stopped, "before the controller was asked for download mode");
            return false;
        }
        Enter(LineStage::AskingDownloadMode);
        if (!WriteDownloadModeRequest(plan_.controller.requestPath, plan_.controller.requestReportLength)) {
            const std::string error = os::DescribeLastPlatformError();
            Forget();
            End(Outcome::Failed, "cannot send the download-mode request to " +
                                         os::DisplayDevicePath(plan_.controller.requestPath) + " (" + error + ")");
            return false;
        }
        return true;
    }

    // The controller was never asked: its pending entry names nothing that
    // happened.
    void Forget() {
        std::string ignored;
        if (plan_.task == LineTask::Update) settings_.pending->Remove(location_, ignored);
    }

    // The engine's inputs for this controller: the bootloader at its location
    // on the run's scans, line mode's waits, the file checked in step 1 and,
    // for an update, the run's backup folder.
    UpdateInputs EngineInputs(LineBootloaderSite& site) {
        UpdateInputs inputs;
        inputs.site = &site;
        inputs.sightingWait = LineLookWait(settings_.modeWaitMs);
        inputs.openTries = settings_.open;
        inputs.clock = &clock_;
        inputs.stop = settings_.stop;
        inputs.firmware = [this] { return firmware_; };
        inputs.backup = [this](const std::string&) {
            return BackupTarget{settings_.backupFolder, plan_.controller.serialNumber, location_};
        };
        inputs.observer = this;
        return inputs;
    }

    void OnStage(UpdateStage stage) override {
        if (stage == UpdateStage::AwaitingBootloader) Enter(LineStage::EnteringDownloadMode);
        if (stage == UpdateStage::BackingUp) Enter(LineStage::BackingUp);
    }

    void OnBootStep(BootStep step) override {
        switch (step) {
            case BootStep::Query: Enter(LineStage::Querying); break;
            case BootStep::Program: Enter(LineStage::Programming); break;
            case BootStep::Verify: Enter(LineStage::Verifying); break;
        }
    }

    // The end of the wait for the bootloader, worded; true once it showed.
    bool AwaitBootloader(const UpdateResult& result) {
        switch (result.end) {
            case UpdateEnd::SeveralBootloaders:
            case UpdateEnd::NoBootloader:
                End(Outcome::Failed, DescribeReachFailure(result, location_, settings_.modeWaitMs) + PendingNote());
                return false;
            case UpdateEnd::StoppedWaiting: break;
            default: return true;
        }
        End(Outcome::Stopped, "while waiting for download mode" + PendingNote());
        return false;
    }

    // The end of the open tries, worded; true once the bootloader opened.
    bool OpenBootloader(const UpdateResult& result) {
        switch (result.end) {
            case UpdateEnd::StoppedOpening:
                End(Outcome::Stopped, "before the bootloader opened" + PendingNote());
                return false;
            case UpdateEnd::OpenFailed:
                End(Outcome::Failed, DescribeReachFailure(result, location_, settings_.modeWaitMs) + PendingNote());
                return false;
            default: return true;
        }
    }

    void Program(const UpdateResult& result) {
        record_.backup = result.backup.path;
        if (result.end == UpdateEnd::BackupFailed)
            return End(Outcome::Failed,
                       result.backup.error + "; the controller stays in download mode" + PendingNote());
        if (result.end != UpdateEnd::Verified) {
            const bool stopped = result.fault == JobFault::Stopped;
            // A stop says no more than its outcome does.
            const std::string why = stopped ? "" : std::string(DescribeJobFault(result.fault)) + "; ";
            return End(stopped ? Outcome::Stopped : Outcome::Failed,
                       why + "the controller stays in download mode" + PendingNote());
        }
        std::string reason;
        std::string note;
        std::vector<PendingStore*> stores = settings_.otherPending;
        stores.insert(stores.begin(), settings_.pending);
        if (!ForgetPendingAt(location_, stores, reason)) note = "; its pending entry is still there: " + reason;
        AwaitNormalMode(Outcome::Verified, note);
    }

    void Compare(bool wasInNormalMode) {
        Enter(LineStage::Querying);
        QueryDevice(job_);
        if (job_.state != JobImageReady) return End(Outcome::Failed, DescribeJobFault(job_.fault));
        Enter(LineStage::Comparing);
        std::vector<RegionDifference> differences;
        CompareDevice(job_, differences);
        const bool matched = job_.state == JobVerified;
        const JobFault fault = job_.fault;
        // A controller that waited in download mode may hold a firmware
        // that was cut off: it is started only when it matched.
        const bool reset = (matched || wasInNormalMode) && ResetComparedDevice(job_) == 1;
        std::string message;
        Outcome outcome = Outcome::Matched;
        if (fault == JobFault::VerifyMismatch) {
            outcome = Outcome::Differs;
            message = DescribeDifferences(differences);
        } else if (!matched) {
            outcome = fault == JobFault::Stopped ? Outcome::Stopped : Outcome::Failed;
            if (fault != JobFault::Stopped) message = DescribeJobFault(fault);
        }
        if (!reset) {
            if (!message.empty()) message += "; ";
            message += "the controller stays in download mode";
            return End(outcome, message);
        }
        AwaitNormalMode(outcome, message);
    }

    // "region 2 (0x1400) from 0x1452, region 3 (0xF80000) from 0xF80000".
    std::string DescribeDifferences(const std::vector<RegionDifference>& differences) const {
        std::string text;
        for (const RegionDifference& difference : differences) {
            char part[80];
            std::snprintf(part, sizeof part, "%sregion %d (0x%04X) from 0x%04X", text.empty() ? "" : ", ",
                          difference.region + 1, static_cast<unsigned>(job_.regions[difference.region].start),
                          static_cast<unsigned>(difference.firstAddress));
            text += part;
        }
        return text;
    }

    // After the reset: the controller back in normal mode at its location,
    // and its version. Not back within the wait: an update is
    // VerifiedNotBack, a comparison keeps its outcome with a note.
    void AwaitNormalMode(Outcome outcome, std::string message) {
        Enter(LineStage::Restarting);
        // A verified run is reported as what it was even after a stop:
        // the reset went out; only the wait is cut short.
        LineController back;
        if (AwaitNormalModeAt(*settings_.bus, location_, settings_.returnWaitMs, clock_, back) == WaitEnd::Found) {
            const LineIdentity identity = ReadIdentity(back);
            record_.newVersion = identity.version;
            // One found in download mode showed no model before.
            if (record_.model.empty()) record_.model = ControllerModel(identity.product);
            return End(outcome, std::move(message));
        }
        const std::string notBack = "the controller has not come back in normal mode";
        if (outcome == Outcome::Verified) return End(Outcome::VerifiedNotBack, notBack + message);
        End(outcome, message.empty() ? notBack : message + "; " + notBack);
    }

    LineIdentity ReadIdentity(const LineController& controller) {
        LineIdentity identity;
        const auto version = [&] { return (identity = settings_.bus->ReadIdentity(controller)).version; };
        AwaitText(version, LookWait{.pauseMs = kLineLookPauseMs, .forMs = kIdentityWaitMs}, clock_);
        return identity;
    }

    const LinePlan& plan_;
    const LineSettings& settings_;
    LineJobWatch& watch_;
    const std::string location_;
    std::shared_ptr<const CheckedFirmware> firmware_;
    SystemClock systemClock_;
    StepClock& clock_;
    ControllerRecord record_;
    DownloadJob job_;
};

}  // namespace

const char* LineStageName(LineStage stage) {
    switch (stage) {
        case LineStage::Starting: return "starting";
        case LineStage::AskingDownloadMode: return "asking for download mode";
        case LineStage::EnteringDownloadMode: return "waiting for download mode";
        case LineStage::Querying: return "querying";
        case LineStage::BackingUp: return "saving a backup";
        case LineStage::Programming: return "programming";
        case LineStage::Verifying: return "verifying";
        case LineStage::Comparing: return "comparing";
        case LineStage::Restarting: return "restarting";
        case LineStage::Ended: return "ended";
    }
    return "";
}

ControllerRecord RunLineJob(const LinePlan& plan, const LineSettings& settings, LineJobWatch& watch) {
    return Job(plan, settings, watch).Run();
}
