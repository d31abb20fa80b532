// One controller's firmware read.
#include "update/firmware_read.h"

#include "firmware/bootloader.h"
#include "os/device_path_display.h"
#include "os/last_error.h"
#include "update/controller_update.h"
#include "update/download_mode_request.h"
#include "update/location_waits.h"

namespace {

constexpr const char* kStaysInDownloadMode = "; the controller stays in download mode";

class Reading {
public:
    Reading(const LineController& controller, const FirmwareReadSettings& settings)
        : controller_(controller), settings_(settings), location_(controller.location), clock_(settings.stop) {
        job_.stop = settings.stop;
        job_.progress = settings.progress;
    }

    FirmwareReadResult Run() {
        RunSteps();
        CloseJob(job_);
        return std::move(result_);
    }

private:
    void Enter(ReadStage stage) {
        if (settings_.onStage) settings_.onStage(stage);
    }

    void End(Outcome outcome, std::string message) {
        result_.outcome = outcome;
        result_.message = std::move(message);
    }

    void RunSteps() {
        const bool wasInNormalMode = !controller_.InDownloadMode();
        if (wasInNormalMode && !AskForDownloadMode()) return;
        if (!OpenBootloader()) return;
        Enter(ReadStage::Reading);
        DeviceFirmware firmware;
        const JobFault fault = ReadDeviceFirmware(job_, firmware);
        if (fault != JobFault::None) {
            // A controller asked into download mode for the read holds what
            // it held: it may be started again even after a failed read.
            const bool reset = wasInNormalMode && fault != JobFault::Stopped && ResetReadDevice(job_) == 1;
            const Outcome outcome = fault == JobFault::Stopped ? Outcome::Stopped : Outcome::Failed;
            std::string message = DescribeReadFault(fault);
            if (!reset) return End(outcome, message + kStaysInDownloadMode);
            return End(outcome, message + "; the controller was asked to restart");
        }
        result_.firmware = std::move(firmware);
        if (!wasInNormalMode)
            return End(Outcome::ReadLeftWaiting,
                       "the controller was found in download mode and stays there: it is not restarted");
        ResetReadDevice(job_);
        AwaitReturn();
    }

    bool AskForDownloadMode() {
        if (settings_.stop != nullptr && settings_.stop->load()) {
            End(Outcome::Stopped, "stopped before the controller was asked for download mode");
            return false;
        }
        Enter(ReadStage::AskingDownloadMode);
        if (!WriteDownloadModeRequest(controller_.requestPath, controller_.requestReportLength)) {
            End(Outcome::Failed, "cannot send the download-mode request to " +
                                         os::DisplayDevicePath(controller_.requestPath) + " (" +
                                         os::DescribeLastPlatformError() + ")");
            return false;
        }
        return true;
    }

    // The bootloader at the controller's location, waited for and opened
    // by the engine's steps (update/controller_update.h).
    bool OpenBootloader() {
        Enter(ReadStage::EnteringDownloadMode);
        LineBootloaderSite site(*settings_.bus, location_);
        const UpdateInputs inputs{.site = &site,
                                  .sightingWait = LineLookWait(settings_.modeWaitMs),
                                  .openTries = kLineBootloaderOpen,
                                  .clock = &clock_,
                                  .stop = settings_.stop,
                                  .firmware = {},
                                  .backup = {},
                                  .observer = nullptr};
        const UpdateResult result = ControllerUpdate(job_, inputs).Open();
        switch (result.end) {
            case UpdateEnd::Opened: return true;
            case UpdateEnd::StoppedWaiting:
                End(Outcome::Stopped, std::string("stopped while waiting for download mode") + kStaysInDownloadMode);
                return false;
            case UpdateEnd::StoppedOpening:
                End(Outcome::Stopped, std::string("stopped before the bootloader opened") + kStaysInDownloadMode);
                return false;
            case UpdateEnd::OpenFailed:
                End(Outcome::Failed, DescribeReachFailure(result, location_, settings_.modeWaitMs) + kStaysInDownloadMode);
                return false;
            default:
                End(Outcome::Failed, DescribeReachFailure(result, location_, settings_.modeWaitMs));
                return false;
        }
    }

    // After the reset; a stop cuts the wait short but not the read.
    void AwaitReturn() {
        Enter(ReadStage::Restarting);
        LineController back;
        if (AwaitNormalModeAt(*settings_.bus, location_, settings_.returnWaitMs, clock_, back) ==
            WaitEnd::Found)
            return End(Outcome::Read, "");
        End(Outcome::ReadNotBack, "the controller has not come back in normal mode within " +
                                          WaitSeconds(settings_.returnWaitMs));
    }

    const LineController& controller_;
    const FirmwareReadSettings& settings_;
    const std::string location_;
    SystemClock clock_;
    DownloadJob job_;
    FirmwareReadResult result_;
};

}  // namespace

FirmwareReadResult ReadControllerFirmware(const LineController& controller, const FirmwareReadSettings& settings) {
    return Reading(controller, settings).Run();
}
