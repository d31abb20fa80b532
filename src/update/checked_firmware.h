// The firmware a job flashes, as it passed the check: the file's name, the
// Intel HEX text its decoding gave and the SHA-256 of its bytes. A flow
// checks the file once, before anything is sent to the controller, and
// hands this on: after the wait for download mode the job maps the region
// images from this text (AttachCheckedFirmware), never from the path again,
// and the history names the file by this digest.
#pragma once

#include <memory>
#include <string>

#include "firmware/hex_parser.h"

struct DownloadJob;

struct CheckedFirmware {
    std::string path;     // the file as the user or the pending entry named it
    std::string hexText;  // its decoded text, exactly as the decoding library gave it
    std::string sha256;   // of the file's bytes, lowercase hex (FileSha256); empty when unreadable
};

// Decodes `path` and runs the validation pass over its text. False with the
// reason in `check` (DescribeFirmwareFileRefusal words it) and `firmware`
// empty.
bool CheckFirmware(const std::string& path, CheckedFirmware& firmware, FirmwareCheck& check);

// Gives `job` the checked firmware as ParseFirmwareFile's validation pass
// would (its firmwarePath, the state JobFileChecked) and keeps the text for
// the mapping once the device's regions are known. `firmware` must outlive
// the job's bootloader steps. False, with `check` set, for a path longer
// than the job holds.
bool AttachCheckedFirmware(const CheckedFirmware& firmware, DownloadJob& job, FirmwareCheck& check);
