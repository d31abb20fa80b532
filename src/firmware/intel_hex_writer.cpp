// Intel HEX output for region images.
#include "firmware/intel_hex_writer.h"

#include <algorithm>

namespace {

// Builds up HEX text across calls: Add cuts a byte range into records and AppendRecord renders
// each one with its checksum. The upper address in force carries over between calls, so ranges may
// come in any order.
constexpr size_t kBytesPerRecord = 16;

void AppendByte(std::string& text, uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    text += digits[(value >> 4) & 0xF];
    text += digits[value & 0xF];
}

}  // namespace

void IntelHexWriter::AppendRecord(uint32_t type, uint16_t address, const unsigned char* bytes, size_t count) {
    uint32_t sum = static_cast<uint32_t>(count) + (address >> 8) + (address & 0xFF) + type;
    text += ':';
    AppendByte(text, static_cast<uint32_t>(count));
    AppendByte(text, address >> 8);
    AppendByte(text, address & 0xFF);
    AppendByte(text, type);
    for (size_t i = 0; i < count; ++i) {
        AppendByte(text, bytes[i]);
        sum += bytes[i];
    }
    // Makes all bytes of the record sum to 0 modulo 256: a type-4 record with data 00 01 sums to 7
    // and gets F9.
    AppendByte(text, (0u - sum) & 0xFF);
    text += "\r\n";
}

bool IntelHexWriter::Add(uint32_t address, const unsigned char* bytes, size_t size) {
    if (static_cast<uint64_t>(address) + size > (uint64_t{1} << 32)) return false;
    uint64_t at = address;
    size_t done = 0;
    while (done < size) {
        const uint32_t recordUpper = static_cast<uint32_t>(at >> 16);
        // `upper` starts at 0, so data below 0x10000 needs no type-4 record first.
        if (recordUpper != upper) {
            const unsigned char upperBytes[2] = {static_cast<unsigned char>(recordUpper >> 8),
                                                 static_cast<unsigned char>(recordUpper)};
            AppendRecord(4, 0, upperBytes, 2);
            upper = recordUpper;
        }
        // 20 bytes at 0x1FFF8 split into 8, a type-4 record for 0x0002, then 12.
        const size_t toBoundary = static_cast<size_t>(0x10000 - (at & 0xFFFF));
        const size_t count = std::min({kBytesPerRecord, size - done, toBoundary});
        AppendRecord(0, static_cast<uint16_t>(at & 0xFFFF), bytes + done, count);
        done += count;
        at += count;
    }
    return true;
}

// `text` itself stays without the end record, so Add may still follow.
std::string IntelHexWriter::Finish() const { return text + ":00000001FF\r\n"; }
