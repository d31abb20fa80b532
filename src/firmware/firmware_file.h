// Checking a firmware file (.tfw): the decoding library turns it into Intel
// HEX text, which is validated record by record and, once the device's
// regions are known, mapped into the job's region images.
#pragma once

#include <cstdint>

#include "firmware/hex_parser.h"

struct DownloadJob;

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
