// Checking a firmware file (.tfw) for a download job: the file is read once
// (firmware/checked_firmware.h), its HEX text validated record by record
// and, once the device's regions are known, mapped from that same text into
// the job's region images. The job keeps the checked file; nothing after
// this reads the path again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "firmware/checked_firmware.h"
#include "firmware/hex_parser.h"

struct DownloadJob;

// Reads `fileName` once and decodes it through the decoding library into
// `text`, the HEX text exactly as the library gives it (no terminating zero
// added). Returns false with `text` empty and the reason in `check`: a
// missing file (Missing), one that cannot be opened (CannotOpen), one that
// is not a regular file (NotRegular) or is too large (TooLarge), a missing
// or refusing decoding library, a file it does not decode (NotDecodable),
// one whose decoded length differs from what it announced (DecodeMismatch),
// or no memory. Checks no record.
bool DecodeFirmwareFile(const char* fileName, std::string& text, FirmwareCheck& check);

// Gives the job a file checked before (ReadCheckedFirmware), for its check
// and, when the job has regions, maps the file's text into its images (the
// mapping pass; `check` then counts the placed and the outside bytes).
// Returns 1 when the file passed its checks (and the mapping pass ran to the
// end-of-file record); the job then holds `firmware`, its firmwarePath is
// the file's name and its state JobFileChecked. Returns 0 otherwise, with
// the job's firmware, firmwarePath and state unchanged and the reason in
// `check` (optional): the file's own fault, PathTooLong for a name longer
// than firmwarePath holds, CannotOpen for a null `firmware`. Reads no file.
int32_t UseCheckedFirmware(const std::shared_ptr<const CheckedFirmware>& firmware, DownloadJob& job,
                           FirmwareCheck* check = nullptr);

// ReadCheckedFirmware(fileName), then UseCheckedFirmware: the file is read
// here once, and a later mapping of the job (QueryDevice,
// LoadRegionImages) uses what was read, not the path. Returns and leaves
// what UseCheckedFirmware does; a name longer than firmwarePath holds is
// refused (PathTooLong) before anything is read. Writes no messages.
int32_t ParseFirmwareFile(const char* fileName, DownloadJob& job, FirmwareCheck* check = nullptr);

// Whether ParseFirmwareFile accepts `fileName`, the reason in `check`; no
// job is touched.
bool FirmwareFilePassesCheck(const char* fileName, FirmwareCheck& check);

// "PATH: REASON" for a firmware file that failed DecodeFirmwareFile or
// ParseFirmwareFile, in words a user can act on: "cannot open the file: No
// such file or directory (open failed, 2)", "not a firmware file: ...",
// "the file is damaged: line 7: checksum mismatch"; a missing decoding
// library adds the library's own failure.
std::string DescribeFirmwareFileRefusal(const std::string& path, const FirmwareCheck& check);
