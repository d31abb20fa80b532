// Validation and mapping of Intel HEX records: the text is cut into lines,
// each line read as one record and checked alone, and then the record is
// acted on by its type (a data record placed into the region images).
//
// The rules kept here on purpose: the character after each CR is skipped
// whatever it is; trailing spaces and tabs and empty lines are accepted; any
// record type other than 0, 1 and 4 is checked and then ignored; nothing
// after the first end-of-file record is read. Every field is read only
// after the line has been shown to hold it.
#include "firmware/hex_parser.h"

#include <algorithm>
#include <cstring>

#include "firmware/checked_firmware.h"
#include "firmware/download_job.h"
#include "os/last_error.h"

namespace {

// The record after its ':': count(2) address(4) type(2) data(2 × count)
// checksum(2), in hexadecimal digits.
constexpr size_t kCountAt = 0;
constexpr size_t kAddressAt = 2;
constexpr size_t kTypeAt = 6;
constexpr size_t kDataAt = 8;
constexpr size_t kDigitsBesideData = 10;  // count, address, type and checksum

enum RecordType : uint32_t {
    kDataRecord = 0,
    kEndOfFileRecord = 1,
    kExtendedLinearAddressRecord = 4,
};

// Value of `digits` characters at `at` through HexValue.
uint32_t FieldValue(const char* at, size_t digits) {
    char field[kMaxHexLineLength + 1];
    std::memcpy(field, at, digits);
    field[digits] = '\0';
    return HexValue(field);
}

// The lines of a text, each with its trailing blanks removed. A line ends at
// a CR, and the character after the CR is skipped whatever it is (the LF of
// a CR LF pair); the last line ends with the text.
class HexLines {
public:
    explicit HexLines(const char* text) : text_(text), length_(std::strlen(text)) {}

    enum class Next { Line, End, TooLong };

    // Moves to the next line that is not empty or all blanks, counting every
    // line passed. Line: `Text()` holds it; TooLong: the line holds more
    // than kMaxHexLineLength characters.
    Next Advance() {
        while (at_ < length_) {
            ++number_;
            const char* start = text_ + at_;
            const void* cr = std::memchr(start, '\r', length_ - at_);
            size_t lineLength;
            if (cr != nullptr) {
                lineLength = static_cast<size_t>(static_cast<const char*>(cr) - start);
                // Past the CR and the character after it.
                at_ = std::min(at_ + lineLength + 2, length_);
            } else {
                lineLength = length_ - at_;
                at_ = length_;
            }
            if (lineLength > kMaxHexLineLength) return Next::TooLong;
            std::memcpy(line_, start, lineLength);
            line_[lineLength] = '\0';
            end_ = TrimTrailingBlanks(line_);
            if (end_ != nullptr && end_ != line_) return Next::Line;
        }
        return Next::End;
    }

    const char* Text() const { return line_; }
    const char* TextEnd() const { return end_; }
    uint32_t Number() const { return number_; }

private:
    const char* text_;
    size_t length_;
    size_t at_ = 0;
    uint32_t number_ = 0;
    char line_[kMaxHexLineLength + 1];
    char* end_ = nullptr;
};

// One record, each field as HexValue reads its digits (characters that are
// no digits are not refused: the checksum is the only check of a field).
struct HexRecord {
    uint32_t count = 0;    // data bytes
    uint32_t address = 0;  // of the first data byte, within its 64 KiB segment
    uint32_t type = 0;     // a RecordType, or another value that is ignored
    // The whole data field read as one number: the upper address of a type-4
    // record.
    uint32_t dataValue = 0;
    unsigned char data[kMaxHexLineLength / 2];
};

// Reads the record of the line from `line` to `end` (not empty) into
// `record`. Returns None, or the line's fault: NotARecord, RecordTooShort or
// ChecksumMismatch.
FirmwareFault ReadRecord(const char* line, const char* end, HexRecord& record) {
    if (line[0] != ':') return FirmwareFault::NotARecord;
    const char* digits = line + 1;
    const size_t length = static_cast<size_t>(end - digits);
    if (length < kDigitsBesideData) return FirmwareFault::RecordTooShort;
    record.count = FieldValue(digits + kCountAt, 2);
    if (kDigitsBesideData + 2 * static_cast<uint64_t>(record.count) > length) return FirmwareFault::RecordTooShort;
    record.address = FieldValue(digits + kAddressAt, 4);
    record.type = FieldValue(digits + kTypeAt, 2);

    uint32_t sum = record.count + FieldValue(digits + kAddressAt, 2) + FieldValue(digits + kAddressAt + 2, 2) +
                   record.type;
    record.dataValue = 0;
    for (uint32_t j = 0; j < record.count; ++j) {
        const uint32_t value = FieldValue(digits + kDataAt + 2 * j, 2);
        sum += value;
        // Two digits at a time, as HexValue over the whole field would read them.
        record.dataValue = record.dataValue * 256 + value;
        record.data[j] = static_cast<unsigned char>(value);
    }
    const uint32_t checksum = FieldValue(digits + kDataAt + 2 * record.count, 2);
    if (((0u - sum) & 0xFFu) != checksum) return FirmwareFault::ChecksumMismatch;
    return FirmwareFault::None;
}

// The first region, in table order, that holds byte address `base`; -1 when
// none does.
int32_t FindRegion(const DownloadJob& job, uint32_t base) {
    const uint64_t bytesPerAddress = static_cast<uint64_t>(job.bytesPerAddress);
    for (int32_t i = 0; i < job.regionCount; ++i) {
        const uint64_t first = job.regions[i].start * bytesPerAddress;
        const uint64_t end = (static_cast<uint64_t>(job.regions[i].start) + job.regions[i].length) * bytesPerAddress;
        if (first <= base && base < end) return i;
    }
    return -1;
}

// The reset vector rule of a device with two bytes per address. Its program
// starts with the reset vector, a two-word GOTO in the file's first
// kBootCopyBytes bytes. After a reset the controller must keep starting its
// bootloader, so the image of the region that holds address 0 gets the
// bootloader's vector instead of the file's, GOTO 0x000400: bytes 1 and 2
// hold 0x04 (the target's middle byte, then the GOTO opcode), the others 0,
// except that byte 0 is written again with each of the file's bytes 3 to 5
// and so ends as the sixth, 0 in any GOTO. The file's own vector, which
// leads to the application, goes to every region that starts at device
// address kBootCopyRegionStart: that is where the bootloader starts the
// application from. The file's own bytes for those places are ignored
// (IsHeldByBootCopy).
//
// Places the file's byte at `address` (below kBootCopyBytes) with `value`;
// `index` is its position from the first byte placed with it, which equals
// `address` for a record that starts at 0, as a file's first record does.
void PlaceResetVectorByte(DownloadJob& job, RegionImage& image, uint64_t address, uint32_t index,
                          unsigned char value) {
    if (address == 0) {
        image.Put(0, 0x00);
    } else if (address <= 2) {
        image.Put(index, 0x04);
    } else {
        image.Put(index, 0x00);
        image.Put(0, value);
    }
    for (int32_t k = 0; k < job.regionCount; ++k) {
        if (job.regions[k].start == kBootCopyRegionStart) job.images[k].Put(address, value);
    }
}

// Whether the file's byte at `address` lies where the copy of the reset
// vector goes, with two bytes per address.
bool IsHeldByBootCopy(uint64_t address) {
    constexpr uint64_t kFirst = uint64_t{kBootCopyRegionStart} * 2;
    return address >= kFirst && address < kFirst + kBootCopyBytes;
}

// Places bytes of a data record into region `region`, which holds the byte
// address `base` of the first: with two bytes per address by the reset
// vector rule where it applies, else at their offset in the image. Goes on
// past the region's own bytes into its spare address, unless another region
// holds the byte there; the reset vector's bytes always stay with this
// region. Adds the bytes that lay in the region's own bytes to `placed` and
// returns how many of the `count` bytes it took (at least the first).
uint32_t PlaceInRegion(DownloadJob& job, int32_t region, uint32_t base, const unsigned char* data, uint32_t count,
                       uint64_t& placed) {
    const uint64_t bytesPerAddress = static_cast<uint64_t>(job.bytesPerAddress);
    const bool twoBytesPerAddress = bytesPerAddress == 2;
    const uint64_t regionFirst = job.regions[region].start * bytesPerAddress;
    const uint64_t ownBytes = static_cast<uint64_t>(job.regions[region].length) * bytesPerAddress;
    const uint64_t withSpare = ownBytes + bytesPerAddress;
    RegionImage& image = job.images[region];

    uint32_t taken = 0;
    for (; taken < count; ++taken) {
        const uint64_t address = static_cast<uint64_t>(base) + taken;
        const uint64_t offset = address - regionFirst;
        const bool resetVector = twoBytesPerAddress && address < kBootCopyBytes;
        if (offset >= withSpare) break;
        if (offset >= ownBytes && !resetVector && FindRegion(job, static_cast<uint32_t>(address)) >= 0) break;

        if (resetVector) {
            PlaceResetVectorByte(job, image, address, taken, data[taken]);
        } else if (twoBytesPerAddress && IsHeldByBootCopy(address)) {
            continue;  // neither placed nor counted
        } else {
            image.Put(offset, data[taken]);
        }
        if (offset < ownBytes) ++placed;
    }
    return taken;
}

// Places one data record whose first byte has the full address `base`.
// Every byte that a region holds reaches that region, also where a record
// starts outside every region or runs on from one region into the next:
// the region is chosen anew wherever a byte leaves the one before. Bytes that
// no region holds are dropped, and so are bytes beyond the 32-bit addresses.
// Adds the bytes that lay in a region's own bytes to `placed`, those that lay
// in none (also in a spare address) to `outside`.
void PlaceDataRecord(DownloadJob& job, uint32_t base, const unsigned char* data, uint32_t count, FirmwareCheck& check) {
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t address = static_cast<uint64_t>(base) + k;
        if (address > UINT32_MAX || FindRegion(job, static_cast<uint32_t>(address)) < 0) ++check.outsideBytes;
    }
    uint64_t& placed = check.placedBytes;
    uint32_t j = 0;
    while (j < count && static_cast<uint64_t>(base) + j <= UINT32_MAX) {
        const int32_t region = FindRegion(job, base + j);
        if (region < 0) {
            ++j;
            continue;
        }
        j += PlaceInRegion(job, region, base + j, data + j, count - j, placed);
    }
}

int32_t Fail(FirmwareCheck& check, FirmwareFault fault, uint32_t line) {
    check.fault = fault;
    check.line = line;
    return 0;
}

}  // namespace

char* TrimTrailingBlanks(char* text) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    char* end = text + std::strlen(text);
    while (end > text && (end[-1] == ' ' || end[-1] == '\t')) --end;
    *end = '\0';
    return end;
}

uint32_t HexValue(const char* text) {
    if (text == nullptr) return 0;
    uint32_t value = 0;
    for (; *text != '\0'; ++text) {
        const uint32_t c = static_cast<unsigned char>(*text);
        uint32_t digit;
        if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            digit = c - '0';
        value = value * 16 + digit;
    }
    return value;
}

std::string DescribeFirmwareCheck(const FirmwareCheck& check) {
    const std::string at = "line " + std::to_string(check.line) + ": ";
    switch (check.fault) {
        case FirmwareFault::None: return "the firmware text is valid";
        case FirmwareFault::Missing:
        case FirmwareFault::CannotOpen:
            if (check.system.call == nullptr) return "the file cannot be opened for reading";
            return "cannot open the file: " + os::DescribePlatformError(check.system);
        case FirmwareFault::NotRegular: return "not a regular file (a FIFO, a device or a socket), so it is not read";
        case FirmwareFault::TooLarge:
            return "larger than " + std::to_string(kMaxFirmwareFileBytes) + " bytes: more than any firmware file holds";
        case FirmwareFault::NoPrivateCopy:
            return "cannot write the private copy for the decoding library: " + os::DescribePlatformError(check.system);
        case FirmwareFault::PathTooLong: return "the file's path is longer than 255 characters";
        case FirmwareFault::DecoderMissing: return "the decoding library is not usable";
        case FirmwareFault::NotDecodable:
            return "the decoding library does not accept the file: it is not a firmware file, or it is cut short or "
                   "damaged";
        case FirmwareFault::DecodeMismatch:
            return "the file is damaged: it decodes to another length than it announces; get the firmware file again";
        case FirmwareFault::NoMemory: return "not enough memory for the decoded text";
        case FirmwareFault::BadRegionTable: return "the region table cannot be mapped";
        case FirmwareFault::LineTooLong: return at + "longer than 255 characters";
        case FirmwareFault::NotARecord: return at + "does not begin with ':'";
        case FirmwareFault::RecordTooShort: return at + "shorter than its record needs";
        case FirmwareFault::ChecksumMismatch: return at + "checksum mismatch";
        case FirmwareFault::NoEndOfFile: return "the text ends without an end-of-file record";
    }
    return "unknown fault";
}

namespace {

// The walk of both passes: every record checked, each data record handed to
// `onData` with its full address.
template <typename OnData>
int32_t WalkRecords(const char* text, FirmwareCheck& result, OnData&& onData) {
    if (text == nullptr) return Fail(result, FirmwareFault::NoEndOfFile, 0);

    HexLines lines(text);
    HexRecord record;
    uint32_t upperAddress = 0;
    for (;;) {
        const HexLines::Next next = lines.Advance();
        if (next == HexLines::Next::End) return Fail(result, FirmwareFault::NoEndOfFile, lines.Number());
        if (next == HexLines::Next::TooLong) return Fail(result, FirmwareFault::LineTooLong, lines.Number());
        const FirmwareFault fault = ReadRecord(lines.Text(), lines.TextEnd(), record);
        if (fault != FirmwareFault::None) return Fail(result, fault, lines.Number());

        switch (record.type) {
            case kEndOfFileRecord:
                return 1;
            case kExtendedLinearAddressRecord:
                upperAddress = record.dataValue;
                break;
            case kDataRecord:
                onData(HexDataRecord{upperAddress * 65536u + record.address, record.data, record.count,
                                     lines.Number()});
                break;
            default:
                break;  // checked, then ignored
        }
    }
}

}  // namespace

int32_t ParseHexText(const char* text, DownloadJob& job, FirmwareCheck* check) {
    FirmwareCheck unused;
    FirmwareCheck& result = check != nullptr ? *check : unused;
    result = FirmwareCheck{};

    const bool mapping = job.regionCount > 0;
    if (mapping && (job.regionCount > kMaxRegions || (job.bytesPerAddress != 1 && job.bytesPerAddress != 2)))
        return Fail(result, FirmwareFault::BadRegionTable, 0);
    return WalkRecords(text, result, [&](const HexDataRecord& data) {
        if (mapping) PlaceDataRecord(job, data.address, data.data, data.count, result);
    });
}

int32_t WalkHexData(const char* text, const std::function<void(const HexDataRecord&)>& onData,
                    FirmwareCheck* check) {
    FirmwareCheck unused;
    FirmwareCheck& result = check != nullptr ? *check : unused;
    result = FirmwareCheck{};
    return WalkRecords(text, result, [&](const HexDataRecord& data) {
        if (onData) onData(data);
    });
}
