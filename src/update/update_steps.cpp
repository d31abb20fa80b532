// The update's bootloader steps with the backup before the erase.
#include "update/update_steps.h"

#include "firmware/device_read.h"
#include "update/firmware_backup.h"

bool SaveFirmwareBackup(DownloadJob& job, const BackupTarget& target, std::chrono::system_clock::time_point when,
                        BackupResult& result) {
    result = BackupResult{};
    DeviceFirmware firmware;
    const JobFault fault = ReadDeviceFirmware(job, firmware);
    if (fault == JobFault::Stopped) {
        job.fault = JobFault::Stopped;
        return false;
    }
    if (fault != JobFault::None) {
        result.error = std::string("the firmware backup could not be read: ") + DescribeReadFault(fault) +
                       "; nothing was erased";
        return false;
    }
    std::string error;
    if (WriteFirmwareBackup(target.folder, target.serial, target.location, when, firmware, result.path, error))
        return true;
    result.error = "the firmware backup could not be saved: " + error + "; nothing was erased";
    return false;
}

bool RunUpdateSteps(DownloadJob& job, const BackupTarget& target, BackupResult& backup,
                    void (*beforeStep)(BootStep step, void* context), void* context,
                    const std::function<void()>& beforeBackup) {
    backup = BackupResult{};
    auto tell = [&](BootStep step) {
        if (beforeStep != nullptr) beforeStep(step, context);
    };
    tell(BootStep::Query);
    QueryDevice(job);
    if (!target.folder.empty() && job.state == JobImageReady) {
        if (beforeBackup) beforeBackup();
        if (!SaveFirmwareBackup(job, target, std::chrono::system_clock::now(), backup)) return false;
    }
    tell(BootStep::Program);
    ProgramDevice(job);
    tell(BootStep::Verify);
    VerifyDevice(job);
    return ResetDevice(job) != 0;
}
