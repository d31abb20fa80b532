// The memory image of one device region: (length + 1) × bytesPerAddress
// bytes, the region's own length × bytesPerAddress bytes followed by one spare
// address. Byte k belongs to device address start + k / bytesPerAddress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct DownloadJob;
struct RegionEntry;

class RegionImage {
public:
    // Holds a new buffer of `size` bytes with unset values, freeing the one
    // held before. Returns false, holding nothing, when memory is short.
    bool Allocate(size_t newSize);

    void Free();

    bool IsNull() const { return bytes == nullptr; }
    unsigned char* Bytes() { return bytes.get(); }
    const unsigned char* Bytes() const { return bytes.get(); }
    size_t Size() const { return size; }

    // Writes `value` at `index`; a write outside the buffer is dropped.
    void Put(uint64_t index, unsigned char value) {
        if (index < size) bytes[index] = value;
    }

private:
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
};

// Largest image a region may have. Touch controllers hold well under a
// megabyte; the bound keeps a damaged region table from asking for gigabytes.
constexpr uint64_t kMaxRegionImageBytes = 16u * 1024u * 1024u;

// The size in bytes of the region's image, (length + 1) × bytesPerAddress.
// 0 when bytesPerAddress is not 1 or 2, when the image would be larger than
// kMaxRegionImageBytes, or when the image's last byte would lie beyond the
// 32-bit byte addresses of a HEX file.
uint64_t RegionImageSize(const RegionEntry& region, int32_t bytesPerAddress);

// Allocates the image of each of the job's regionCount regions (freeing any
// image held before) and sets its own bytes to 0xFF, except that with two
// bytes per address the bytes the device lacks (IsMissingByte: offsets 3, 7,
// 11, ... of a region at an even start, 1, 5, 9, ... at an odd one) are
// 0x00. The spare address gets no value. Returns 1; 0 when regionCount is outside 0 to
// kMaxRegions, a region has no valid image size, or memory is short. On 0
// every image of the job is freed.
int32_t PrepareRegionImages(DownloadJob& job);
