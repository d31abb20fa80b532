// One controller's update once it was asked for download mode, written once
// for the dialog's flow and line mode. In the order it runs:
//
//  1. Sighting: the bootloader is waited for where the controller is
//     (BootloaderSite::CountThere, looked at as `sightingWait` says). One is
//     the update's; several cannot be told apart and end the wait at once;
//     none within the wait ends the update.
//  2. Open: the path the site names (PathToOpen, asked again before every
//     try) is opened with `openTries`: a bootloader that has just arrived may
//     not take an open yet. The observer hears of every failed try with the
//     system's reason.
//  3. Mapping: the checked firmware is asked for only now (a flow that
//     re-reads a taken-up file does it after the open) and given to the job
//     (UseCheckedFirmware).
//  4. The conversation (Run only): query, the backup before the erase when a
//     target is given, erase and programming, verification and reset
//     (update/update_steps.h).
//
// Every step runs on the given StepClock, so a raised stop ends a wait or the
// tries at once; the job's stop flag ends programming and verification
// before their next packet. No step writes a message, a pending entry or a
// record: the result says which step ended the update and why, and each flow
// words it, forgets its pending entries after a success and closes the job.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "firmware/bootloader.h"
#include "firmware/checked_firmware.h"
#include "firmware/download_job.h"
#include "update/controller_steps.h"
#include "update/update_steps.h"
#include "update/waits.h"

// Where one controller's bootloader is looked for, over a scan of this
// process's own.
class BootloaderSite {
public:
    virtual ~BootloaderSite() = default;
    // How many bootloaders show there now.
    virtual size_t CountThere() = 0;
    // The path one open try opens; empty when there is none to open (the try
    // then fails).
    virtual std::string PathToOpen() = 0;
};

enum class UpdateStage : uint8_t {
    AwaitingBootloader,  // the sighting begins
    Opened,              // the bootloader opened; the firmware is asked for next
    Mapped,              // the job holds the firmware; the conversation may begin
    BackingUp,           // the controller's firmware is read out before the erase
};

// What a flow shows of an update while it runs; called on the update's
// thread. Each call does nothing unless overridden.
class UpdateObserver {
public:
    virtual ~UpdateObserver() = default;
    virtual void OnStage(UpdateStage) {}
    // Before the query, the programming and the verification.
    virtual void OnBootStep(BootStep) {}
    // After each open try that failed, with the system's reason for it.
    virtual void OnFailedOpen(const std::string& /*error*/) {}
};

// Which step ended the update.
enum class UpdateEnd : uint8_t {
    NoBootloader,        // none showed within the wait
    SeveralBootloaders,  // `bootloaders` showed at once; none is opened
    StoppedWaiting,
    OpenFailed,  // every try failed: `path` the last one tried, `openError` why
    StoppedOpening,
    Opened,          // Open: the bootloader opened, nothing mapped
    NoFirmware,      // the provider gave none (it tells why itself)
    MappingRefused,  // `check` says why
    Mapped,          // Reach: opened and mapped, the conversation not begun
    BackupFailed,    // `backup.error`; nothing was erased
    JobFailed,       // `fault` (Stopped for a stop during the conversation)
    Verified,        // verified and reset
};

struct UpdateInputs {
    BootloaderSite* site = nullptr;
    LookWait sightingWait;
    OpenTries openTries;
    // The time the waits run on; null: the machine's, stopped by `stop`.
    StepClock* clock = nullptr;
    // The job's stop flag (null: never stopped).
    const std::atomic<bool>* stop = nullptr;
    // The checked firmware, asked for once the bootloader opened; null: none
    // to write.
    std::function<std::shared_ptr<const CheckedFirmware>()> firmware;
    // Where the firmware is saved before the erase, for the path opened;
    // empty, or a target without a folder: no backup.
    std::function<BackupTarget(const std::string& openedPath)> backup;
    UpdateObserver* observer = nullptr;  // may be null
};

struct UpdateResult {
    UpdateEnd end = UpdateEnd::NoBootloader;
    size_t bootloaders = 0;  // what the last look of the sighting counted
    std::string path;        // the path of the last open try: the one opened
    std::string openError;   // the system's reason for the last failed try
    std::shared_ptr<const CheckedFirmware> firmware;  // as the provider gave it
    FirmwareCheck check;     // the mapping's
    BackupResult backup;     // the backup's path or error
    JobFault fault = JobFault::None;  // the job's after the conversation
};

// Runs the steps above on `job`, which the caller owns and closes; its
// progress counters are the caller's to set.
class ControllerUpdate {
public:
    ControllerUpdate(DownloadJob& job, const UpdateInputs& inputs);

    // Sighting and open, for a flow that maps no firmware (a read-back):
    // Opened, or the step that ended it.
    UpdateResult Open();
    // Sighting, open and mapping: Mapped, or the step that ended it.
    UpdateResult Reach();
    // Reach, then the conversation: Verified, or the step that ended it.
    UpdateResult Run();

private:
    bool Sighted(UpdateResult& result);
    bool Opened(UpdateResult& result);
    bool Mapped(UpdateResult& result);
    void Tell(UpdateStage stage);
    static void TellBootStep(BootStep step, void* context);

    DownloadJob& job_;
    const UpdateInputs inputs_;
    SystemClock systemClock_;
    StepClock& clock_;
};
