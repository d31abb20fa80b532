// The bootloader conversation of an update, for every flow that updates a
// controller (the command line's single update and line mode): the query,
// the firmware backup when one was asked for, then erase and programming,
// verification and reset (firmware/bootloader.h). The backup lies between
// the query and the erase: the controller's firmware is read back whole and
// saved as Intel HEX (update/firmware_backup.h) before anything is erased,
// and a backup that cannot be read or saved ends the update there, with the
// controller still in download mode and its memory as it was.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "firmware/bootloader.h"
#include "firmware/download_job.h"

// Where the firmware is saved before the erase: a folder that passed
// CheckBackupFolder, and the controller's serial number and location that
// name the file. An empty folder: no backup.
struct BackupTarget {
    std::string folder;
    std::string serial;
    std::string location;
};

// What the backup step did: the file's path once it was saved; the reason
// when it was not (empty for a stop, which the job's fault tells).
struct BackupResult {
    std::string path;
    std::string error;
};

// Reads the firmware of the queried, never-erased device of `job` and writes
// it into `target.folder` named by `when`. True with `result.path` set;
// false with `result.error` saying why, or, for a stop during the read,
// with the job's fault set to Stopped. The job's state, regions and images
// are left as they were.
bool SaveFirmwareBackup(DownloadJob& job, const BackupTarget& target, std::chrono::system_clock::time_point when,
                        BackupResult& result);

// The steps after OpenJob and the file check, in their order: QueryDevice;
// for a target with a folder and a device that answered the query,
// `beforeBackup` (may be empty) and SaveFirmwareBackup; then ProgramDevice,
// VerifyDevice and ResetDevice. `beforeStep` (may be null) is called with
// `context` before the query, the programming and the verification. Returns
// whether the reset went to a verified device; otherwise the job's `fault`
// says why it did not. A failed
// backup returns false before the erase with `backup.error` set (the job's
// fault stays None) or, for a stop, the fault Stopped.
bool RunUpdateSteps(DownloadJob& job, const BackupTarget& target, BackupResult& backup,
                    void (*beforeStep)(BootStep step, void* context), void* context,
                    const std::function<void()>& beforeBackup = {});
