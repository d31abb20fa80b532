// libFuzzer target for the HEX parser. The first input byte picks a region
// layout (none for the validation pass; tables with short boot copy regions
// and regions at the top of the address range for the mapping pass); the
// rest is the decoded text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/download_job.h"
#include "firmware/hex_parser.h"

namespace {

struct Layout {
    int32_t bytesPerAddress;
    int32_t regionCount;
    RegionEntry regions[kMaxRegions];
};

const Layout kLayouts[] = {
    {1, 0, {}},
    {1, 3, {{1, 0x0000, 0x100}, {1, 0x1400, 0x40}, {1, 0x10000, 0x100}}},
    {2, 4, {{1, 0x0000, 4}, {1, 5120, 1}, {1, 5120, 0}, {3, 0x8000, 0x80}}},
    {2, 3, {{1, 0x0000, 0}, {1, 5120, 8}, {1, 0xFFFF, 0x10}}},
    {1, 2, {{1, 0xFFFFFF00, 0xFE}, {1, 0x20, 0x20}}},
    {2, 2, {{1, 0x7FFFFFF0, 0x0F}, {1, 0x10, 0x10}}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Layout& layout = kLayouts[data[0] % (sizeof kLayouts / sizeof kLayouts[0])];

    DownloadJob job;
    job.bytesPerAddress = layout.bytesPerAddress;
    job.regionCount = layout.regionCount;
    for (int32_t i = 0; i < layout.regionCount; ++i) job.regions[i] = layout.regions[i];
    if (PrepareRegionImages(job) != 1) __builtin_trap();

    // The decoder's text always ends in a NUL, whatever it holds before.
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    FirmwareCheck check;
    const int32_t result = ParseHexText(text.data(), job, &check);
    if ((result == 1) != (check.fault == FirmwareFault::None)) __builtin_trap();
    DescribeFirmwareCheck(check);
    return 0;
}
