// One controller's update after the download-mode request: sighting, open,
// mapping and the conversation.
#include "update/controller_update.h"

#include "firmware/firmware_file.h"
#include "os/last_error.h"

ControllerUpdate::ControllerUpdate(DownloadJob& job, const UpdateInputs& inputs)
    : job_(job),
      inputs_(inputs),
      systemClock_(inputs.stop),
      clock_(inputs.clock != nullptr ? *inputs.clock : systemClock_) {}

void ControllerUpdate::Tell(UpdateStage stage) {
    if (inputs_.observer != nullptr) inputs_.observer->OnStage(stage);
}

void ControllerUpdate::TellBootStep(BootStep step, void* context) {
    const ControllerUpdate& update = *static_cast<const ControllerUpdate*>(context);
    if (update.inputs_.observer != nullptr) update.inputs_.observer->OnBootStep(step);
}

bool ControllerUpdate::Sighted(UpdateResult& result) {
    Tell(UpdateStage::AwaitingBootloader);
    const auto there = [&] { return result.bootloaders = inputs_.site->CountThere(); };
    switch (AwaitBootloader(there, inputs_.sightingWait, clock_)) {
        case BootloaderSighting::One: return true;
        case BootloaderSighting::None: result.end = UpdateEnd::NoBootloader; return false;
        case BootloaderSighting::Several: result.end = UpdateEnd::SeveralBootloaders; return false;
        case BootloaderSighting::Stopped: break;
    }
    result.end = UpdateEnd::StoppedWaiting;
    return false;
}

bool ControllerUpdate::Opened(UpdateResult& result) {
    const auto open = [&] {
        result.path = inputs_.site->PathToOpen();
        return OpenJob(job_, result.path.c_str()) == 1;
    };
    const auto failedTry = [&] {
        result.openError = os::DescribeLastPlatformError();
        if (inputs_.observer != nullptr) inputs_.observer->OnFailedOpen(result.openError);
    };
    switch (OpenWithTries(open, inputs_.openTries, clock_, failedTry)) {
        case OpenEnd::Opened: Tell(UpdateStage::Opened); return true;
        case OpenEnd::Failed: result.end = UpdateEnd::OpenFailed; return false;
        case OpenEnd::Stopped: break;
    }
    result.end = UpdateEnd::StoppedOpening;
    return false;
}

bool ControllerUpdate::Mapped(UpdateResult& result) {
    if (inputs_.firmware) result.firmware = inputs_.firmware();
    if (result.firmware == nullptr) {
        result.end = UpdateEnd::NoFirmware;
        return false;
    }
    if (UseCheckedFirmware(result.firmware, job_, &result.check) != 1) {
        result.end = UpdateEnd::MappingRefused;
        return false;
    }
    result.end = UpdateEnd::Mapped;
    Tell(UpdateStage::Mapped);
    return true;
}

UpdateResult ControllerUpdate::Open() {
    job_.stop = inputs_.stop;
    UpdateResult result;
    if (Sighted(result) && Opened(result)) result.end = UpdateEnd::Opened;
    return result;
}

UpdateResult ControllerUpdate::Reach() {
    UpdateResult result = Open();
    if (result.end == UpdateEnd::Opened) Mapped(result);
    return result;
}

UpdateResult ControllerUpdate::Run() {
    UpdateResult result = Reach();
    if (result.end != UpdateEnd::Mapped) return result;
    const BackupTarget target = inputs_.backup ? inputs_.backup(result.path) : BackupTarget{};
    const bool verified =
        RunUpdateSteps(job_, target, result.backup, TellBootStep, this, [this] { Tell(UpdateStage::BackingUp); });
    result.fault = job_.fault;
    if (verified)
        result.end = UpdateEnd::Verified;
    else
        result.end = result.backup.error.empty() ? UpdateEnd::JobFailed : UpdateEnd::BackupFailed;
    return result;
}
