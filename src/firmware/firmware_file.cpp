// ParseFirmwareFile and UseCheckedFirmware: a checked file given to a job,
// mapped from its text; the decode alone for a front end that shows the
// text; the refusal in words.
#include "firmware/firmware_file.h"

#include <cstring>

#include "firmware/decoder_library.h"
#include "firmware/download_job.h"

bool DecodeFirmwareFile(const char* fileName, std::string& text, FirmwareCheck& check) {
    text.clear();
    check = FirmwareCheck{};
    if (fileName == nullptr) {
        check.fault = FirmwareFault::CannotOpen;
        return false;
    }
    std::string bytes;
    check.fault = ReadFirmwareBytes(fileName, bytes);
    if (check.fault == FirmwareFault::None) check.fault = DecodeFirmwareBytes(bytes, text);
    KeepSystemError(check);
    return check.fault == FirmwareFault::None;
}

int32_t UseCheckedFirmware(const std::shared_ptr<const CheckedFirmware>& firmware, DownloadJob& job,
                           FirmwareCheck* check) {
    FirmwareCheck unused;
    FirmwareCheck& result = check != nullptr ? *check : unused;
    result = FirmwareCheck{};
    if (firmware == nullptr) {
        result.fault = FirmwareFault::CannotOpen;
        return 0;
    }
    if (!firmware->Passed()) {
        result = firmware->check;
        return 0;
    }
    if (firmware->name.size() >= sizeof job.firmwarePath) {
        result.fault = FirmwareFault::PathTooLong;
        return 0;
    }
    // The text passed the validation pass when it was read; with regions the
    // mapping pass places it.
    if (job.regionCount > 0 && ParseHexText(firmware->text.c_str(), job, &result) != 1) return 0;

    job.firmware = firmware;
    std::memcpy(job.firmwarePath, firmware->name.c_str(), firmware->name.size() + 1);
    job.state = JobFileChecked;
    return 1;
}

int32_t ParseFirmwareFile(const char* fileName, DownloadJob& job, FirmwareCheck* check) {
    FirmwareCheck unused;
    FirmwareCheck& result = check != nullptr ? *check : unused;
    result = FirmwareCheck{};
    if (fileName == nullptr) {
        result.fault = FirmwareFault::CannotOpen;
        return 0;
    }
    if (std::strlen(fileName) >= sizeof job.firmwarePath) {
        result.fault = FirmwareFault::PathTooLong;
        return 0;
    }
    // fileName may be the job's own firmwarePath: it is copied before the
    // job changes.
    return UseCheckedFirmware(ReadCheckedFirmware(fileName), job, &result);
}

bool FirmwareFilePassesCheck(const char* fileName, FirmwareCheck& check) {
    // A job without regions: the validation pass; it holds no handle.
    DownloadJob job;
    return ParseFirmwareFile(fileName, job, &check) == 1;
}

std::string DescribeFirmwareFileRefusal(const std::string& path, const FirmwareCheck& check) {
    std::string reason = DescribeFirmwareCheck(check);
    switch (check.fault) {
        case FirmwareFault::DecoderMissing:
            reason += " (" + TavikDecoder().Failure() + ")";
            break;
        case FirmwareFault::LineTooLong:
        case FirmwareFault::NotARecord:
        case FirmwareFault::RecordTooShort:
        case FirmwareFault::ChecksumMismatch:
        case FirmwareFault::NoEndOfFile:
            // The decoded text of a firmware file is not the user's to
            // mend: the file itself is damaged.
            reason = "the file is damaged: " + reason;
            break;
        default:
            break;
    }
    return path + ": " + reason;
}
