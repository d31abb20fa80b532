// Checking a firmware file (.tfw): the decoding library turns it into Intel
// HEX text, which is validated record by record and, once the device's
// regions are known, mapped into the job's region images.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/hex_parser.h"

struct DownloadJob;

// Decodes `fileName` through the decoding library into `text`, the HEX text
// exactly as the library gives it (no terminating zero added). Returns false
// with `text` empty and the reason in `check`: a missing file (Missing), one
// that cannot be opened (CannotOpen), a missing or refusing decoding library,
// a file it does not decode (NotDecodable), one whose decoded length differs
// from what it announced (DecodeMismatch), or no memory. Checks no record.
bool DecodeFirmwareFile(const char* fileName, std::string& text, FirmwareCheck& check);

// Decodes `fileName` through the decoding library and runs ParseHexText over
// the text with `job`: the validation pass when the job has no regions, the
// mapping pass into its images otherwise. Returns 1 when the text was read
// up to its end-of-file record and every record before it was valid; it has
// then copied `fileName` into the job's firmwarePath and set its state to
// JobFileChecked. Returns 0 otherwise, with firmwarePath and state unchanged
// and the reason in `check` (optional): also for a path longer than
// firmwarePath holds, a file that cannot be opened, and a missing or
// refusing decoding library. Writes no messages.
int32_t ParseFirmwareFile(const char* fileName, DownloadJob& job, FirmwareCheck* check = nullptr);

// The validation pass alone, on a job of its own:
// whether ParseFirmwareFile accepts `fileName`, the reason in `check`.
bool FirmwareFilePassesCheck(const char* fileName, FirmwareCheck& check);

// "PATH: REASON" for a firmware file that failed DecodeFirmwareFile or
// ParseFirmwareFile, in words a user can act on: "no such file", "not a
// firmware file: ...", "the file is damaged: line 7: checksum mismatch"; a
// missing decoding library adds the library's own failure.
std::string DescribeFirmwareFileRefusal(const std::string& path, const FirmwareCheck& check);
