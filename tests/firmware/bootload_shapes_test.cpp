// Bootloaders of every shape the query may report, run whole on the
// simulated controller: packet sizes 1 to 58 on each family, regions at odd
// and even starts, short regions at 0 and 5120, region types other than 1
// and 3, overlapping and repeated regions, no regions at all. Each run ends
// either in a refusal at the query, before anything is erased, or in the
// simulated memory equal to the region images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/intel_hex_writer.h"
#include "hex_fixtures.h"
#include "sim_run.h"

namespace {

// Firmware that fills every region of `regions` (and the first six bytes of
// the file, which the boot copy takes) with a pattern of its byte addresses.
std::string PatternFirmware(const std::vector<sim::SimRegion>& regions, uint32_t bytesPerAddress) {
    IntelHexWriter writer;
    const ByteVector head = {0x00, 0x14, 0x04, 0x00, 0x00, 0x00};
    writer.Add(0, head.data(), head.size());
    for (const sim::SimRegion& region : regions) {
        const uint32_t first = region.start * bytesPerAddress;
        ByteVector bytes(region.length * bytesPerAddress);
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<unsigned char>((first + k) * 7 + (first + k) / 253);
        writer.Add(first, bytes.data(), bytes.size());
    }
    return writer.Finish();
}

struct Shape {
    const char* name;
    std::vector<sim::SimRegion> regions;
    JobFault refusal;  // why the table itself cannot be served; None when it can
};

const Shape kShapes[] = {
    {"EvenStarts", {{1, 0, 4}, {1, 0x1400, 0x90}, {3, 0xF80000, 0x18}}, JobFault::None},
    {"OddStarts", {{1, 1, 5}, {1, 0x1401, 0x8F}, {3, 0xF80001, 0x17}}, JobFault::None},
    {"ShortRegionsAt0And5120", {{1, 0, 1}, {1, 5120, 1}, {3, 0x41, 1}}, JobFault::None},
    {"OtherRegionTypes", {{0, 0, 4}, {2, 0x1400, 0x10}, {0xFE, 0x2000, 3}}, JobFault::None},
    {"Overlapping", {{1, 0, 0x20}, {3, 0x10, 0x20}}, JobFault::OverlappingRegions},
    {"Repeated", {{1, 5120, 8}, {1, 5120, 8}}, JobFault::OverlappingRegions},
    // Erased and read back as erased, the device would pass for updated.
    {"NoRegions", {}, JobFault::NoFirmwareData},
};

// A refusal at the query: nothing erased, nothing programmed, a fault named.
void ExpectRefusedBeforeTheErase(const SimRun& run, JobFault fault) {
    EXPECT_EQ(run.reset, 0);
    EXPECT_EQ(run.state, JobFileChecked);
    EXPECT_EQ(run.fault, fault) << DescribeJobFault(run.fault);
    EXPECT_EQ(run.counts.erases, 0u);
    EXPECT_EQ(run.counts.programRequests, 0u);
}

void ExpectSuccessWithTheImages(const SimRun& run) {
    EXPECT_EQ(run.reset, 1) << DescribeJobFault(run.fault);
    EXPECT_TRUE(MemoryHoldsImages(run));
}

TEST(BootloadShapesTest, EveryPacketSizeOnEveryFamily) {
    for (const Shape& shape : kShapes) {
        for (const uint8_t family : {1, 2, 3}) {
            const uint32_t bytesPerAddress = family == 2 ? 2 : 1;
            const std::string firmware =
                WriteTfwFile(std::string(shape.name) + std::to_string(family) + ".tfw",
                             PatternFirmware(shape.regions, bytesPerAddress));
            for (uint8_t packetSize = 1; packetSize <= 58; ++packetSize) {
                SCOPED_TRACE(std::string(shape.name) + ", family " + std::to_string(family) + ", packet size " +
                             std::to_string(packetSize));
                sim::SimConfig config;
                config.family = family;
                config.packetSize = packetSize;
                config.regions = shape.regions;
                config.reportUs = 0;
                const SimRun run = RunOnSimulator(config, firmware);
                ASSERT_TRUE(run.opened);
                if (packetSize < bytesPerAddress)
                    ExpectRefusedBeforeTheErase(run, JobFault::BadPacketSize);
                else if (shape.refusal != JobFault::None)
                    ExpectRefusedBeforeTheErase(run, shape.refusal);
                else
                    ExpectSuccessWithTheImages(run);
            }
        }
    }
}

// Records that start in the gaps between regions, and records that run on
// from one region into the next: every byte a region holds reaches the
// device. Checked against the file itself, not against the tool's images.
TEST(BootloadShapesTest, RecordsAcrossRegionBoundariesReachEveryRegion) {
    const std::vector<sim::SimRegion> regions = {{1, 0x103, 0x0D}, {1, 0x110, 0x09}, {3, 0x119, 0x20}, {1, 0x148, 0x10}};
    const auto fileByte = [](uint64_t byteAddress) { return static_cast<unsigned char>(byteAddress * 13 + 5); };
    for (const uint8_t family : {1, 2}) {
        SCOPED_TRACE("family " + std::to_string(family));
        const uint32_t bytesPerAddress = family == 2 ? 2 : 1;
        ByteVector bytes;
        for (uint64_t a = 0x100 * bytesPerAddress; a < 0x160 * bytesPerAddress; ++a) bytes.push_back(fileByte(a));
        IntelHexWriter writer;
        writer.Add(0x100 * bytesPerAddress, bytes.data(), bytes.size());
        sim::SimConfig config;
        config.family = family;
        config.packetSize = 16;
        config.regions = regions;
        config.reportUs = 0;
        const SimRun run =
            RunOnSimulator(config, WriteTfwFile("across" + std::to_string(family) + ".tfw", writer.Finish()));
        ASSERT_EQ(run.reset, 1) << DescribeJobFault(run.fault);
        ASSERT_EQ(run.memory.size(), regions.size());
        for (size_t k = 0; k < regions.size(); ++k) {
            const uint64_t first = static_cast<uint64_t>(regions[k].start) * bytesPerAddress;
            ByteVector expected;
            for (uint64_t n = 0; n < regions[k].length * bytesPerAddress; ++n)
                expected.push_back(IsMissingByte(first + n, static_cast<int32_t>(bytesPerAddress)) ? 0x00
                                                                                                   : fileByte(first + n));
            EXPECT_EQ(run.memory[k], expected) << "region " << k;
        }
    }
}

// The demo firmware on the reset vector and the configuration words, which
// are never read back (an odd packet size once shifted every later byte of
// the type-3 region by one), at every packet size; and on the whole demo
// layout at the sizes around those edges.
TEST(BootloadShapesTest, DemoFirmwareOnFamilyTwo) {
    struct Layout {
        std::vector<sim::SimRegion> regions;
        std::vector<uint8_t> packetSizes;
    };
    std::vector<uint8_t> every;
    for (uint8_t size = 2; size <= 58; ++size) every.push_back(size);
    const Layout layouts[] = {
        {{{1, 0x0000, 0x0004}, {3, 0xF80000, 0x0018}}, every},
        {{{1, 0x0000, 0x0004}, {1, 0x1400, 0x9C00}, {3, 0xF80000, 0x0018}}, {2, 3, 15, 29, 56, 57, 58}},
    };
    for (const Layout& layout : layouts) {
        for (const uint8_t packetSize : layout.packetSizes) {
            SCOPED_TRACE(std::to_string(layout.regions.size()) + " regions, packet size " + std::to_string(packetSize));
            sim::SimConfig config;
            config.family = 2;
            config.packetSize = packetSize;
            config.regions = layout.regions;
            config.reportUs = 0;
            ExpectSuccessWithTheImages(RunOnSimulator(config, BRIMLO_DEMO_FIRMWARE));
        }
    }
}

}  // namespace
