// Intel HEX text as the decoding library gives it: lines ending in CR LF,
// each a record ":" count(2) address(4) type(2) data(2 × count) checksum(2)
// in hexadecimal digits. The validation pass checks every record up to the
// first end-of-file record; the mapping pass also places the data bytes
// into the job's region images, each byte into the region that holds its
// address, whichever region the record starts in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "os/last_error.h"

struct DownloadJob;

// Longest line the parser takes, without its line ending.
constexpr size_t kMaxHexLineLength = 255;

// Removes trailing spaces and tabs in place by writing a NUL after the last
// other character. Returns the position of that NUL: the start of the text
// when it was all blanks. A null or empty text is left alone and yields null.
char* TrimTrailingBlanks(char* text);

// Reads the characters up to the NUL as hexadecimal digits, most significant
// first: the value so far times 16 plus the digit, in unsigned 32-bit
// arithmetic. 'a'-'f' and 'A'-'F' count 10 to 15; any other character counts
// as its (unsigned) character code minus the code of '0', unchecked. A null
// text gives 0.
uint32_t HexValue(const char* text);

// Why a firmware check failed.
enum class FirmwareFault : uint8_t {
    None,
    Missing,           // no file at that path
    CannotOpen,        // the file cannot be opened for reading
    NotRegular,        // a FIFO, a device or a socket at that path: refused without waiting for it
    TooLarge,          // the file is larger than any firmware file can be (kMaxFirmwareFileBytes)
    NoPrivateCopy,     // the private copy for the decoding library could not be written
    PathTooLong,       // the path does not fit the job's firmwarePath
    DecoderMissing,    // the decoding library or one of its entry points is missing
    NotDecodable,      // the decoder reports size 0: not a firmware file, cut or damaged
    DecodeMismatch,    // the decoder wrote another count than the size it reported
    NoMemory,          // no memory for the decoded text
    BadRegionTable,    // the job's regions cannot be mapped (bytes per address, region count)
    LineTooLong,       // a line holds more than kMaxHexLineLength characters
    NotARecord,        // a non-empty line does not begin with ':'
    RecordTooShort,    // the line holds fewer characters than its record needs
    ChecksumMismatch,  // the record's checksum does not match its bytes
    NoEndOfFile,       // the text ends without an end-of-file record
};

struct FirmwareCheck {
    FirmwareFault fault = FirmwareFault::None;
    uint32_t line = 0;  // line of the text (from 1) for faults of a line; else 0
    // Mapping pass: data bytes of the file that landed in a region's own
    // bytes (the spare address not counted). 0 means the device would be
    // erased and given nothing of the file.
    uint64_t placedBytes = 0;
    // Mapping pass: data bytes of the file whose address lies in no region's
    // own bytes (the spare address and the bytes beyond 32-bit addresses
    // included): they are never written to the device.
    uint64_t outsideBytes = 0;
    // Missing, CannotOpen and NoPrivateCopy: the system's failure, taken
    // when it happened, so that the message gives the system's words.
    os::PlatformError system;
};

// A message for the user, e.g. "line 7: checksum mismatch".
std::string DescribeFirmwareCheck(const FirmwareCheck& check);

// Checks the NUL-terminated `text` line by line up to its first end-of-file
// record. When the job has regions (regionCount above 0) the data records are
// placed into its images; with no regions nothing is stored. Returns 1 when
// the end-of-file record was reached and every record before it was valid;
// otherwise 0, with the reason in `check` (optional), which also counts the
// bytes placed. The job's paths and
// state are not touched; on 0 the images keep what was placed before the
// fault.
int32_t ParseHexText(const char* text, DownloadJob& job, FirmwareCheck* check = nullptr);

// One data record of a text: the byte address of its first byte as the
// mapping pass computes it (upper address × 65536 + address, in 32-bit
// arithmetic), its data bytes and the line (from 1) that holds it.
struct HexDataRecord {
    uint32_t address = 0;
    const unsigned char* data = nullptr;
    uint32_t count = 0;
    uint32_t line = 0;
};

// The validation pass of ParseHexText (the same checks, the same end at the
// first end-of-file record), calling `onData` for each data record in the
// order of the text. Returns 1 or 0 as ParseHexText does, the reason in
// `check` (optional); on 0 `onData` has seen the records before the fault.
int32_t WalkHexData(const char* text, const std::function<void(const HexDataRecord&)>& onData,
                    FirmwareCheck* check = nullptr);
