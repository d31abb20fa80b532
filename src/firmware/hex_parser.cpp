// Validation and mapping of Intel HEX records.
//
// The rules kept here on purpose: the character after each CR is skipped
// whatever it is; trailing spaces and tabs and empty lines are accepted; any
// record type other than 0, 1 and 4 is checked and then ignored; nothing
// after the first end-of-file record is read. Every field is read only
// after the line has been shown to hold it.
#include "firmware/hex_parser.h"

#include <cstring>

#include "firmware/download_job.h"

namespace {

// HEX addresses of the copied bytes at kBootCopyRegionStart with two bytes
// per address.
constexpr uint32_t kBootCopyFirstAddress = kBootCopyRegionStart * 2;
constexpr uint32_t kBootCopyLastAddress = kBootCopyFirstAddress + kBootCopyBytes - 1;

// Value of `digits` characters at `at` through HexValue.
uint32_t FieldValue(const char* at, size_t digits) {
    char field[kMaxHexLineLength + 1];
    std::memcpy(field, at, digits);
    field[digits] = '\0';
    return HexValue(field);
}

// The first region, in table order, that holds byte address `base`; -1 when
// none does.
int32_t FindRegion(const DownloadJob& job, uint32_t base) {
    const uint64_t bpa = static_cast<uint64_t>(job.bytesPerAddress);
    for (int32_t i = 0; i < job.regionCount; ++i) {
        const uint64_t first = job.regions[i].start * bpa;
        const uint64_t end = (static_cast<uint64_t>(job.regions[i].start) + job.regions[i].length) * bpa;
        if (first <= base && base < end) return i;
    }
    return -1;
}

// Places bytes of a data record into region `i`, which holds the byte
// address `base` of the first: by the rules of the first six bytes with two
// bytes per address, else at their offset in the image. Goes on past the
// region's own bytes into its spare address, unless another region holds
// the byte there; the first six bytes always stay with region `i`. Adds the
// bytes that lay in the region's own bytes to `placed` and returns how many
// of the `count` bytes it took (at least the first).
uint32_t PlaceInRegion(DownloadJob& job, int32_t i, uint32_t base, const unsigned char* data, uint32_t count,
                       uint64_t& placed) {
    const uint64_t bpa = static_cast<uint64_t>(job.bytesPerAddress);
    const uint64_t regionFirst = job.regions[i].start * bpa;
    const uint64_t own = static_cast<uint64_t>(job.regions[i].length) * bpa;
    const uint64_t limit = own + bpa;
    RegionImage& image = job.images[i];

    uint32_t j = 0;
    for (; j < count; ++j) {
        const uint64_t a = static_cast<uint64_t>(base) + j;
        const uint64_t offset = a - regionFirst;
        const bool firstSix = bpa == 2 && a < kBootCopyBytes;
        if (offset >= limit || (offset >= own && !firstSix && FindRegion(job, static_cast<uint32_t>(a)) >= 0)) break;
        const unsigned char v = data[j];

        if (bpa != 2) {
            image.Put(offset, v);
        } else if (firstSix) {
            // The first six bytes of a two-bytes-per-address device are laid
            // out by fixed rule, and the boot copy region gets the originals.
            if (a == 0) {
                image.Put(0, 0x00);
            } else if (a <= 2) {
                image.Put(j, 0x04);
            } else {
                image.Put(j, 0x00);
                image.Put(0, v);
            }
            for (int32_t k = 0; k < job.regionCount; ++k) {
                if (job.regions[k].start == kBootCopyRegionStart) job.images[k].Put(a, v);
            }
        } else if (a >= kBootCopyFirstAddress && a <= kBootCopyLastAddress) {
            // Held by the copy of the first six bytes.
            continue;
        } else {
            image.Put(offset, v);
        }
        if (offset < own) ++placed;
    }
    return j;
}

// Places one data record whose first byte has the full address `base`.
// Every byte that a region holds reaches that region, also where a record
// starts outside every region or runs on from one region into the next:
// the region is chosen anew wherever a byte leaves the one before. Bytes that
// no region holds are dropped, and so are bytes beyond the 32-bit addresses.
// Returns how many bytes lay in a region's own bytes.
uint64_t PlaceDataRecord(DownloadJob& job, uint32_t base, const unsigned char* data, uint32_t count) {
    uint64_t placed = 0;
    uint32_t j = 0;
    while (j < count && static_cast<uint64_t>(base) + j <= UINT32_MAX) {
        const int32_t i = FindRegion(job, base + j);
        if (i < 0) {
            ++j;
            continue;
        }
        j += PlaceInRegion(job, i, base + j, data + j, count - j, placed);
    }
    return placed;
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
        case FirmwareFault::CannotOpen: return "the file cannot be opened";
        case FirmwareFault::PathTooLong: return "the file's path is longer than 255 characters";
        case FirmwareFault::DecoderMissing: return "the decoding library is not usable";
        case FirmwareFault::NotDecodable:
            return "the decoding library does not accept the file (not a firmware file, cut short or damaged)";
        case FirmwareFault::DecodeMismatch:
            return "the decoding library wrote another amount of text than it announced";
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

int32_t ParseHexText(const char* text, DownloadJob& job, FirmwareCheck* check) {
    FirmwareCheck unused;
    FirmwareCheck& result = check != nullptr ? *check : unused;
    result = FirmwareCheck{};
    auto fail = [&result](FirmwareFault fault, uint32_t line) {
        result.fault = fault;
        result.line = line;
        return 0;
    };

    const bool mapping = job.regionCount > 0;
    if (mapping && (job.regionCount > kMaxRegions || (job.bytesPerAddress != 1 && job.bytesPerAddress != 2)))
        return fail(FirmwareFault::BadRegionTable, 0);
    if (text == nullptr) return fail(FirmwareFault::NoEndOfFile, 0);

    const size_t length = std::strlen(text);
    uint32_t upperAddress = 0;
    uint32_t lineNumber = 0;
    char line[kMaxHexLineLength + 1];
    unsigned char data[kMaxHexLineLength / 2];
    size_t p = 0;

    while (p < length) {
        ++lineNumber;
        const char* lineStart = text + p;
        const void* cr = std::memchr(lineStart, '\r', length - p);
        size_t lineLength;
        if (cr != nullptr) {
            lineLength = static_cast<size_t>(static_cast<const char*>(cr) - lineStart);
            // Past the CR and the character after it (the LF of a CR LF pair).
            p += lineLength + 2;
            if (p > length) p = length;
        } else {
            lineLength = length - p;
            p = length;
        }
        if (lineLength > kMaxHexLineLength) return fail(FirmwareFault::LineTooLong, lineNumber);
        std::memcpy(line, lineStart, lineLength);
        line[lineLength] = '\0';

        char* end = TrimTrailingBlanks(line);
        if (end == nullptr || end == line) continue;
        if (line[0] != ':') return fail(FirmwareFault::NotARecord, lineNumber);

        const char* record = line + 1;
        const size_t recordLength = static_cast<size_t>(end - record);
        if (recordLength < 10) return fail(FirmwareFault::RecordTooShort, lineNumber);
        const uint32_t count = FieldValue(record, 2);
        if (10 + 2 * static_cast<uint64_t>(count) > recordLength)
            return fail(FirmwareFault::RecordTooShort, lineNumber);

        const uint32_t address = FieldValue(record + 2, 4);
        const uint32_t type = FieldValue(record + 6, 2);
        uint32_t sum = count + FieldValue(record + 2, 2) + FieldValue(record + 4, 2) + type;
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t value = FieldValue(record + 8 + 2 * j, 2);
            sum += value;
            data[j] = static_cast<unsigned char>(value);
        }
        const uint32_t checksum = FieldValue(record + 8 + 2 * count, 2);
        if (((0u - sum) & 0xFFu) != checksum) return fail(FirmwareFault::ChecksumMismatch, lineNumber);

        switch (type) {
            case 1:
                return 1;
            case 4:
                upperAddress = FieldValue(record + 8, 2 * count);
                break;
            case 0:
                if (mapping) result.placedBytes += PlaceDataRecord(job, upperAddress * 65536u + address, data, count);
                break;
            default:
                break;
        }
    }
    return fail(FirmwareFault::NoEndOfFile, lineNumber);
}
