// Writing Intel HEX text: data records of up to 16 bytes that never cross a
// 64 KiB boundary, an extended linear address record (type 4) wherever the
// upper 16 bits of the address change, upper-case digits, CR LF line endings
// and one end-of-file record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class IntelHexWriter {
public:
    // Appends `size` bytes that belong at byte addresses `address` onwards.
    // Returns false, adding nothing, when they would reach beyond the 32-bit
    // address range.
    bool Add(uint32_t address, const unsigned char* bytes, size_t size);

    // The text so far followed by the end-of-file record.
    std::string Finish() const;

private:
    void AppendRecord(uint32_t type, uint16_t address, const unsigned char* bytes, size_t count);

    std::string text;
    uint32_t upper = 0;  // upper 16 bits of the address the records use now
};
