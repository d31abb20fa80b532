// Little-endian fields at unaligned offsets of byte buffers: the bootloader's
// reports, the .tfw container header and the simulated bootloader all store
// their multi-byte numbers this way. Header-only, so that the decoding
// library can use it without linking the support library.
#pragma once

#include <cstdint>

// The 16-bit value of bytes[0] (low) and bytes[1] (high).
inline uint16_t GetLittleEndian16(const unsigned char* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The 32-bit value of bytes[0] (lowest) to bytes[3] (highest).
inline uint32_t GetLittleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Stores `value` in bytes[0] (low) and bytes[1] (high).
inline void PutLittleEndian16(unsigned char* bytes, uint16_t value) {
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

// Stores `value` in bytes[0] (lowest) to bytes[3] (highest).
inline void PutLittleEndian32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}
