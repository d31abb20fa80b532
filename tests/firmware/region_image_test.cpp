// Region image sizes, their limits and the fill before mapping.
#include "firmware/region_image.h"

#include <gtest/gtest.h>

#include "firmware/download_job.h"
#include "hex_fixtures.h"

namespace {

// Checks how region sizes are computed and limited, and how PrepareRegionImages allocates and
// fills the images from a job's table. RegionImageSize gives (length + 1) * bytesPerAddress, or 0
// for a region it refuses. The preparation tests then look at the blank bytes, and at the release
// of images when a table is refused.
TEST(RegionImageSizeTest, OwnBytesAndOneSpareAddressWithinLimits) {
    // One address less than the limit, because the spare address takes up the rest.
    const uint32_t maxLength1 = static_cast<uint32_t>(kMaxRegionImageBytes) - 1;
    const uint32_t maxLength2 = static_cast<uint32_t>(kMaxRegionImageBytes / 2) - 1;
    struct Case {
        const char* name;
        RegionEntry region;
        int32_t bytesPerAddress;
        uint64_t size;
    } cases[] = {
        {"EmptyRegionHasOnlyTheSpare", {1, 0, 0}, 1, 1},
        {"TwoBytesPerAddress", {1, 0x1400, 0x9C00}, 2, 0x9C01 * 2},
        {"LargestImage", {1, 0, maxLength1}, 1, kMaxRegionImageBytes},
        {"LargestImageTwoBytes", {1, 0, maxLength2}, 2, kMaxRegionImageBytes},
        {"LargerThanAnyDevice", {1, 0, maxLength1 + 1}, 1, 0},
        {"LengthNearTheTop", {1, 0, 0xFFFFFFFF}, 2, 0},
        {"SpareAddressEndsAtTheTop", {1, 0x7FFFFFF8, 7}, 2, 16},
        {"SpareAddressBeyondTheTop", {1, 0x7FFFFFF8, 8}, 2, 0},
        {"StartBeyondTheTop", {1, 0x80000000, 4}, 2, 0},
        {"UnknownBytesPerAddress", {1, 0, 4}, 3, 0},
        {"NoBytesPerAddress", {1, 0, 4}, 0, 0},
    };
    // The address limit applies to bytes and includes the spare: start 0x7FFFFFF8 with length 7
    // ends at 0x80000000 addresses, or 2^32 bytes, and is accepted with 16 bytes. Length 8 goes
    // past that and gives 0.
    for (const Case& c : cases) EXPECT_EQ(RegionImageSize(c.region, c.bytesPerAddress), c.size) << c.name;
}

TEST(PrepareRegionImagesTest, FillsOwnBytesWithTheBlankPattern) {
    struct Case {
        int32_t bytesPerAddress;
        uint32_t start;
        uint32_t length;
        Bytes own;
    } cases[] = {
        {1, 0x100, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {1, 0x101, 3, {0xFF, 0xFF, 0xFF}},
        {2, 0x100, 3, {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}},
        {2, 0x100, 4, {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00}},
        // The byte the device lacks is the second of each odd address, so
        // at an odd start it is the region's second byte.
        {2, 0x101, 4, {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytesPerAddress) + " bytes per address from " + std::to_string(c.start));
        DownloadJob job;
        job.bytesPerAddress = c.bytesPerAddress;
        job.regionCount = 1;
        job.regions[0] = {1, c.start, c.length};
        ASSERT_EQ(PrepareRegionImages(job), 1);
        ASSERT_EQ(job.images[0].Size(), (c.length + 1) * static_cast<size_t>(c.bytesPerAddress));
        // Only the region's own bytes are compared; the spare address behind them is left out.
        EXPECT_EQ(Bytes(job.images[0].Bytes(), job.images[0].Bytes() + c.own.size()), c.own);
        EXPECT_TRUE(job.images[1].IsNull());
    }
}

TEST(PrepareRegionImagesTest, RefusesABadTableAndFreesEveryImage) {
    struct Case {
        const char* name;
        int32_t regionCount;
        RegionEntry second;
    } cases[] = {
        {"SecondRegionTooLarge", 2, {1, 0, 0x7FFFFFFF}},
        {"TooManyRegions", kMaxRegions + 1, {1, 0x10, 4}},
        {"NegativeCount", -1, {1, 0x10, 4}},
    };
    for (const Case& c : cases) {
        DownloadJob job;
        job.bytesPerAddress = 1;
        job.regions[0] = {1, 0, 4};
        job.regions[1] = c.second;
        // A first, successful call with one region leaves an image allocated, so the refused call
        // below has something to free.
        job.regionCount = 1;
        ASSERT_EQ(PrepareRegionImages(job), 1);
        // The second entry was stored earlier but starts to count only now.
        job.regionCount = c.regionCount;
        EXPECT_EQ(PrepareRegionImages(job), 0) << c.name;
        for (const RegionImage& image : job.images) EXPECT_TRUE(image.IsNull()) << c.name;
    }
}

}  // namespace
