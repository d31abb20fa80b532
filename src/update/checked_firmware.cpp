// The firmware as it was checked.
#include "update/checked_firmware.h"

#include <cstring>

#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "update/update_history.h"

bool CheckFirmware(const std::string& path, CheckedFirmware& firmware, FirmwareCheck& check) {
    firmware = CheckedFirmware{};
    CheckedFirmware read{.path = path};
    DownloadJob validation;
    if (path.size() >= sizeof validation.firmwarePath) {
        check = FirmwareCheck{.fault = FirmwareFault::PathTooLong};
        return false;
    }
    if (!DecodeFirmwareFile(path.c_str(), read.hexText, check)) return false;
    // A job without regions: the validation pass.
    if (ParseHexText(read.hexText.c_str(), validation, &check) != 1) return false;
    read.sha256 = FileSha256(path);
    firmware = std::move(read);
    return true;
}

bool AttachCheckedFirmware(const CheckedFirmware& firmware, DownloadJob& job, FirmwareCheck& check) {
    check = FirmwareCheck{};
    if (firmware.path.size() >= sizeof job.firmwarePath) {
        check.fault = FirmwareFault::PathTooLong;
        return false;
    }
    std::memcpy(job.firmwarePath, firmware.path.c_str(), firmware.path.size() + 1);
    job.checkedText = &firmware.hexText;
    job.state = JobFileChecked;
    return true;
}
