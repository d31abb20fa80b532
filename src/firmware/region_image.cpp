// Region images: allocation and the initial fill before mapping.
#include "firmware/region_image.h"

#include <new>

#include "firmware/download_job.h"

bool RegionImage::Allocate(size_t newSize) {
    Free();
    bytes.reset(new (std::nothrow) unsigned char[newSize]);
    if (bytes == nullptr) return false;
    size = newSize;
    return true;
}

void RegionImage::Free() {
    bytes.reset();
    size = 0;
}

uint64_t RegionImageSize(const RegionEntry& region, int32_t bytesPerAddress) {
    if (bytesPerAddress != 1 && bytesPerAddress != 2) return 0;
    const uint64_t bpa = static_cast<uint64_t>(bytesPerAddress);
    const uint64_t size = (static_cast<uint64_t>(region.length) + 1) * bpa;
    const uint64_t end = static_cast<uint64_t>(region.start) * bpa + size;
    if (size > kMaxRegionImageBytes || end > (uint64_t{1} << 32)) return 0;
    return size;
}

int32_t PrepareRegionImages(DownloadJob& job) {
    for (RegionImage& image : job.images) image.Free();
    if (job.regionCount < 0 || job.regionCount > kMaxRegions) return 0;

    for (int32_t i = 0; i < job.regionCount; ++i) {
        const uint64_t size = RegionImageSize(job.regions[i], job.bytesPerAddress);
        RegionImage& image = job.images[i];
        if (size == 0 || !image.Allocate(static_cast<size_t>(size))) {
            for (RegionImage& other : job.images) other.Free();
            return 0;
        }
        // The bytes the device lacks are placed by their absolute address, so
        // a region that starts at an odd address has them at offsets 1, 5,
        // 9, ... of its image.
        const uint64_t firstByte = static_cast<uint64_t>(job.regions[i].start) * job.bytesPerAddress;
        const size_t own = static_cast<size_t>(job.regions[i].length) * static_cast<size_t>(job.bytesPerAddress);
        for (size_t k = 0; k < own; ++k)
            image.Bytes()[k] = IsMissingByte(firstByte + k, job.bytesPerAddress) ? 0x00 : 0xFF;
    }
    return 1;
}
