// A firmware file read once. Everything the tool decides about a file and
// everything it sends to a controller comes from one reading of its bytes:
// the container and HEX checks, the SHA-256, the region images that are
// programmed and compared, and the conflicts and stray bytes it warns of.
// A file replaced, grown or swapped for a FIFO after the read changes
// nothing of what was read.
//
// The reading: the path names a regular file (a FIFO, a device or a socket
// is refused at once, without waiting for it), of at most
// kMaxFirmwareFileBytes, read whole into memory. The decoding library
// (HIDTavik, decoder/hid_tavik.h) takes only paths, so it is given a copy of
// those bytes in a folder of this process's own (os/private_folder.h: new,
// owner only, removed right after): no other user can change the copy
// between its write and the library's two reads, and any build of the
// library with the two named entry points serves. The library's text is
// then checked by the validation pass (ParseHexText without regions).
//
// Use: ReadCheckedFirmware once, where the user names the file; show its
// `check` (DescribeFirmwareFileRefusal), its `conflict` and, after the
// mapping, the job's `mapped.outsideBytes`; hand the same object to every
// job that programs or compares (UseCheckedFirmware, firmware_file.h). The
// object is never changed after the read, so threads may share it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "decoder/tfw_container.h"
#include "firmware/hex_parser.h"

// Largest file the tool reads as a firmware file: a container's largest size.
constexpr uint64_t kMaxFirmwareFileBytes = tfw::kMaxFileSize;

// Two data records of one text that give one byte address two values: the
// lowest such address, and the first two lines (in text order) that
// disagree on it, with their values.
struct AddressConflict {
    uint32_t address = 0;
    uint32_t firstLine = 0;
    uint32_t secondLine = 0;
    unsigned char firstValue = 0;
    unsigned char secondValue = 0;
};

struct CheckedFirmware {
    std::string name;    // the path it was read from, as the user gave it
    std::string bytes;   // the file's bytes as read; empty when it could not be read
    std::string sha256;  // SHA-256 of `bytes`, 64 lowercase hex digits; empty when not read
    std::string text;    // the HEX text the decoding library made of `bytes`; empty when not decoded
    // The read, the decode and the validation pass over `text`: fault None
    // when the file can be used.
    FirmwareCheck check;
    // Set when two records give one address two values (only for a text that
    // passed): whichever the text gives last is what a controller receives.
    std::optional<AddressConflict> conflict;

    bool Passed() const { return check.fault == FirmwareFault::None; }
};

// Reads the file at `path` once and checks it as described above. Never
// null. On a failure `check` says where it stopped: Missing, CannotOpen,
// NotRegular, TooLarge (nothing is kept of the bytes then), DecoderMissing,
// NoPrivateCopy, NotDecodable, DecodeMismatch, NoMemory, or a fault of a
// line of the text; the fields before that step are filled (a file that does
// not decode still has its bytes and SHA-256).
std::shared_ptr<const CheckedFirmware> ReadCheckedFirmware(const std::string& path);

// The first step alone: the bytes of the regular file at `path`, at most
// kMaxFirmwareFileBytes. Returns None, or Missing, CannotOpen, NotRegular or
// TooLarge with `bytes` empty.
FirmwareFault ReadFirmwareBytes(const std::string& path, std::string& bytes);

// Decodes `bytes` through the decoding library's private copy into `text`
// (exactly what the library gives, no NUL added). Returns None, or
// DecoderMissing, NoPrivateCopy, NotDecodable, DecodeMismatch or NoMemory
// with `text` empty. Checks no record.
FirmwareFault DecodeFirmwareBytes(const std::string& bytes, std::string& text);

// Sets `check.system` to the calling thread's last platform failure when
// its fault is one the system reported (Missing, CannotOpen, NoPrivateCopy),
// else clears it. Call it right after the step that failed.
void KeepSystemError(FirmwareCheck& check);

// The lowest byte address to which two data records of `text` give two
// values, as the mapping pass reads the records; none for a text without
// such records, or one that fails the validation pass. Records that repeat
// a byte with the same value are no conflict.
std::optional<AddressConflict> FindAddressConflict(const char* text);

// "line 7 and line 12 give address 0x00001234 two values (0x12, then
// 0x34)".
std::string DescribeAddressConflict(const AddressConflict& conflict);

// The one-line warning for data bytes that no region of the controller
// holds: "N bytes of the file lie outside every region of the controller and
// were not written" ("1 byte ... lies ... was"). Empty for 0.
std::string DescribeOutsideBytes(uint64_t outsideBytes);
