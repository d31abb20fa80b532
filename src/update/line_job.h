// One controller's part of a line-mode run, on a thread of its own and on
// device handles of its own, in the order it runs:
//
//  1. The firmware file is read and checked once
//     (firmware/checked_firmware.h), unless the plan brings it so. Update only: it is recorded as the pending
//     entry of the controller's location (update/line_pending.h) and read
//     back. A
//     controller found in download mode is past this point already.
//  2. A controller in normal mode is sent the download-mode request through
//     the request interface that line mode's own scan listed at its location
//     (update/download_mode_request.h).
//  3. The bootloader is waited for at the same location, and only there: a
//     location that shows two bootloaders, or none within the mode wait,
//     fails this controller; another controller of the same model elsewhere
//     on the bus is never opened.
//  4. The bootloader is opened and the checked file (step 1) is mapped into
//     the region images the device reports. Update: erase, program, verify and
//     reset (firmware/bootloader.h), with the controller's firmware saved
//     into the backup folder between the query and the erase when the run
//     names one (update/update_steps.h); on success the pending entry goes.
//     Verify: the memory is read back and compared, nothing erased or
//     written, and the controller is reset; one found waiting in download
//     mode is reset only when its memory matched, since a half-written
//     firmware must not be started.
//  5. The controller is waited for back in normal mode at its location, and
//     its version is read.
//
// Steps 3 and 4 are the update engine's (update/controller_update.h), the
// steps the dialog's download runs too, here on line mode's scans at the
// location; the job words how they ended.
//
// A raised stop flag ends the job before its next packet (programming and
// verification look at it, so does every wait); a failure or an unplug
// ends this job alone. Every outcome is recorded as it happened
// (update/controller_record.h).
//
// The pending entry names the controller by its serial number and model
// where the scan and its identity show them (update/pending_store.h), and
// once the controller was verified every pending entry at its location
// goes, in BrimloLine.ini and in the other stores the settings name.
#pragma once

struct FirmwareTrust;

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/checked_firmware.h"
#include "update/controller_steps.h"
#include "update/line_pending.h"
#include "update/controller_record.h"
#include "update/line_scan.h"
#include "update/waits.h"
#include "firmware/download_job.h"

enum class LineTask : uint8_t { Update, Verify };

// Where a job stands, for a view.
enum class LineStage : uint8_t {
    Starting,
    AskingDownloadMode,  // the request is going out
    EnteringDownloadMode,  // waiting for the bootloader at the location
    Querying,
    BackingUp,  // the firmware read out into the backup folder
    Programming,
    Verifying,
    Comparing,
    Restarting,  // reset sent, waiting for normal mode
    Ended,
};

// "starting", "asking for download mode", ...: the stage as a view names it.
const char* LineStageName(LineStage stage);

// What a view reads while a job runs, from any thread.
struct LineJobWatch {
    std::atomic<LineStage> stage{LineStage::Starting};
    std::atomic<Outcome> outcome{Outcome::Failed};  // set before the stage becomes Ended
    JobProgress progress;
};

// What one job is to do, decided before it starts.
struct LinePlan {
    LineTask task = LineTask::Update;
    LineController controller;  // as the run's scan found it
    LineIdentity identity;      // read in normal mode; empty in download mode
    std::string firmwarePath;
    // The file as it passed the check (shared by the plans of one file);
    // null: the job checks firmwarePath itself before it touches the
    // controller. Either way the region images come from the checked text.
    std::shared_ptr<const CheckedFirmware> firmware;
};

// What every job of a run shares.
struct LineSettings {
    LineBus* bus = nullptr;
    LinePendingFile* pending = nullptr;
    // The other pending stores (Brimlo.ini): their entry for a controller
    // goes too once it was verified.
    std::vector<PendingStore*> otherPending;
    const std::atomic<bool>* stop = nullptr;  // null: never stopped
    // The run's trust: each file is judged by its signature for each
    // controller before it is touched (null: not judged).
    const FirmwareTrust* trust = nullptr;
    uint32_t modeWaitMs = kDownloadModeWaitMs;  // for the bootloader once asked
    uint32_t returnWaitMs = kReturnWaitMs;      // for normal mode after the reset
    OpenTries open = kLineBootloaderOpen;
    // Update: the folder each controller's firmware is saved into before it
    // is erased (checked by the caller: CheckBackupFolder); empty: none.
    std::string backupFolder;
    // The time the waits run on; null: the machine's, stopped by `stop`.
    StepClock* clock = nullptr;
    // Called on the job's thread at each new stage (may be empty).
    std::function<void(const LinePlan& plan, LineStage stage)> onStage;
};

// Runs the job and returns its record; `watch` follows it.
ControllerRecord RunLineJob(const LinePlan& plan, const LineSettings& settings, LineJobWatch& watch);
