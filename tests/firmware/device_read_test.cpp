// Reading a device's firmware (ReadDeviceFirmware) and writing it as the HEX
// text of a firmware file (DeviceFirmwareHex), on the simulated controller:
// the read gives the memory byte for byte, type-3 regions too; the text
// maps back onto the same memory through the mapping pass, also where the
// reset vector rule moves bytes; a failed read says why and leaves no
// firmware; nothing but queries and read-back requests reach the device.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "firmware/bootloader.h"
#include "firmware/device_firmware_hex.h"
#include "firmware/device_read.h"
#include "firmware/hex_parser.h"
#include "firmware/intel_hex_writer.h"
#include "firmware/region_image.h"
#include "hex_fixtures.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_host.h"
#include "sim_run.h"

namespace {

constexpr uint16_t kVendorId = 0x2A5C;

// A layout and the bytes a firmware file gives it: pieces at byte addresses.
struct Layout {
    const char* name;
    uint8_t family;
    uint8_t packetSize;
    std::vector<sim::SimRegion> regions;
    std::vector<std::pair<uint32_t, size_t>> pieces;  // byte address, length
};

sim::SimConfig ConfigOf(const Layout& layout) {
    sim::SimConfig config;
    config.family = layout.family;
    config.packetSize = layout.packetSize;
    config.regions = layout.regions;
    config.reportUs = 0;
    return config;
}

// The firmware file of the layout: each piece a pattern of its own.
std::string FirmwareOf(const Layout& layout) {
    IntelHexWriter writer;
    unsigned seed = 1;
    for (const auto& [address, length] : layout.pieces) {
        Bytes bytes(length);
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i * 13 + seed * 29 + i / 7);
        writer.Add(address, bytes.data(), bytes.size());
        ++seed;
    }
    return WriteTfwFile(std::string(layout.name) + ".tfw", writer.Finish());
}

struct ReadRun {
    JobFault fault = JobFault::None;
    DeviceFirmware firmware;
    sim::SimLinkCounts counts;
    std::vector<ByteVector> memoryAfter;
    JobProgress progress;
    int32_t stateAfter = 0;
    int32_t regionCountAfter = 0;
};

// Loads `memory` into a fresh simulated bootloader and reads it.
void ReadOnSimulator(const sim::SimConfig& config, const std::vector<ByteVector>& memory, ReadRun& run,
                     const std::atomic<bool>* stop = nullptr) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(config, kVendorId);
    controller.PlugIn(sim::SimMode::Download);
    sim::SimDeviceHost host(bus);
    sim::SimBootloader& bootloader = host.Bootloader(controller);
    if (!memory.empty()) {
        std::vector<std::vector<uint8_t>> loaded(memory.begin(), memory.end());
        ASSERT_TRUE(bootloader.LoadMemory(loaded));
    }
    DownloadJob job;
    job.ioTimeoutMs = 500;
    job.stallPeriodMs = 200;
    job.stop = stop;
    job.progress = &run.progress;
    job.state = JobFileChecked;
    ASSERT_EQ(OpenJob(job, controller.HidPath(sim::SimMode::Download).c_str()), 1);
    run.fault = ReadDeviceFirmware(job, run.firmware);
    run.stateAfter = job.state;
    run.regionCountAfter = job.regionCount;
    CloseJob(job);
    run.counts = bootloader.Counts();
    for (const auto& region : bootloader.Memory()) run.memoryAfter.emplace_back(region.begin(), region.end());
}

// What the mapping pass makes of `text` on the layout: each region's own
// bytes, with the bytes the device lacks as the device holds them (0x00).
std::vector<ByteVector> MapOntoLayout(const std::string& text, const DeviceLayout& layout) {
    DownloadJob job;
    job.bytesPerAddress = layout.bytesPerAddress;
    job.regionCount = layout.regionCount;
    for (int32_t i = 0; i < layout.regionCount; ++i) job.regions[i] = layout.regions[i];
    EXPECT_EQ(PrepareRegionImages(job), 1);
    FirmwareCheck check;
    EXPECT_EQ(ParseHexText(text.c_str(), job, &check), 1) << DescribeFirmwareCheck(check);
    std::vector<ByteVector> mapped;
    for (int32_t i = 0; i < job.regionCount; ++i) {
        const size_t own = static_cast<size_t>(job.regions[i].length) * job.bytesPerAddress;
        const uint64_t first = static_cast<uint64_t>(job.regions[i].start) * job.bytesPerAddress;
        ByteVector bytes(job.images[i].Bytes(), job.images[i].Bytes() + own);
        for (size_t k = 0; k < own; ++k) {
            if (IsMissingByte(first + k, job.bytesPerAddress)) bytes[k] = 0x00;
        }
        mapped.push_back(std::move(bytes));
    }
    return mapped;
}

const Layout kLayouts[] = {
    {"FamilyOneWithTypeThreeBetween", 1, 58, {{1, 0x0000, 0x0800}, {3, 0x2000, 0x0010}, {1, 0x3000, 0x0101}},
     {{0x0000, 0x300}, {0x2000, 0x10}, {0x3000, 0x101}}},
    // The reset vector rule: the file's first six bytes live in the region
    // at 5120, the region at 0 holds the bootloader's vector.
    {"FamilyTwoWithBootCopy", 2, 56, {{1, 0x0000, 0x0004}, {1, 0x1400, 0x0C00}, {3, 0xF80000, 0x0018}},
     {{0x0000, 8}, {0x2800, 0x600}, {0x3800, 0x200}, {0xF80000 * 2, 0x30}}},
    // Without a region at 5120 the vector stays where the device has it.
    {"FamilyTwoWithoutBootCopy", 2, 56, {{1, 0x0000, 0x0004}, {1, 0x0400, 0x0100}}, {{0x0000, 8}, {0x0800, 0x200}}},
    // A packet data size that is no multiple of the bytes per address, and
    // regions whose length is no multiple of a request's addresses.
    {"FamilyTwoOddPacketAndShortRegions", 2, 57, {{1, 0x0000, 0x0003}, {1, 0x1400, 0x0107}, {3, 0xF80000, 0x0005}},
     {{0x0000, 6}, {0x2800, 0x20E}, {0xF80000 * 2, 0x0A}}},
};

TEST(DeviceReadTest, ReadGivesTheMemoryAndItsTextMapsBackOntoIt) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const sim::SimConfig config = ConfigOf(layout);
        const SimRun programmed = RunOnSimulator(config, FirmwareOf(layout));
        ASSERT_EQ(programmed.reset, 1) << DescribeJobFault(programmed.fault);

        ReadRun run;
        ReadOnSimulator(config, programmed.memory, run);
        ASSERT_EQ(run.fault, JobFault::None) << DescribeReadFault(run.fault);
        EXPECT_EQ(run.firmware.memory, programmed.memory);
        ASSERT_EQ(run.firmware.layout.regionCount, static_cast<int32_t>(layout.regions.size()));
        EXPECT_EQ(run.firmware.layout.bytesPerAddress, layout.family == 2 ? 2 : 1);

        std::string text;
        ASSERT_TRUE(DeviceFirmwareHex(run.firmware, text));
        EXPECT_EQ(MapOntoLayout(text, run.firmware.layout), programmed.memory);
    }
}

// The text holds the application's reset vector, as the firmware file did,
// not the bootloader's that the device keeps at address 0.
TEST(DeviceReadTest, TextCarriesTheFilesResetVectorFromTheBootCopy) {
    const Layout& layout = kLayouts[1];
    const SimRun programmed = RunOnSimulator(ConfigOf(layout), FirmwareOf(layout));
    ASSERT_EQ(programmed.reset, 1);
    ReadRun run;
    ReadOnSimulator(ConfigOf(layout), programmed.memory, run);
    ASSERT_EQ(run.fault, JobFault::None);
    std::string text;
    ASSERT_TRUE(DeviceFirmwareHex(run.firmware, text));
    const ByteVector& copy = programmed.memory[1];
    const ByteVector& vector = programmed.memory[0];
    EXPECT_NE(ByteVector(copy.begin(), copy.begin() + 6), ByteVector(vector.begin(), vector.begin() + 6));
    const Bytes firstRecord(copy.begin(), copy.begin() + 6);
    Bytes expected = firstRecord;
    expected.insert(expected.end(), vector.begin() + 6, vector.begin() + 8);
    EXPECT_EQ(text.substr(0, Data(0, expected).size()), Data(0, expected));
}

TEST(DeviceReadTest, ReadSendsOnlyQueriesAndReadBacksAndLeavesTheJobAsItWas) {
    const Layout& layout = kLayouts[0];
    const SimRun programmed = RunOnSimulator(ConfigOf(layout), FirmwareOf(layout));
    ReadRun run;
    ReadOnSimulator(ConfigOf(layout), programmed.memory, run);
    ASSERT_EQ(run.fault, JobFault::None);
    EXPECT_EQ(run.counts.erases, 0u);
    EXPECT_EQ(run.counts.programRequests, 0u);
    EXPECT_EQ(run.counts.programCompletes, 0u);
    EXPECT_EQ(run.counts.reportsTaken, run.counts.readBackRequests + 1);  // the query
    EXPECT_EQ(run.memoryAfter, programmed.memory);
    EXPECT_EQ(run.stateAfter, JobFileChecked);
    EXPECT_EQ(run.regionCountAfter, 0);
    // The read counts into its own progress, not the verification's.
    const uint64_t bytes = (0x800 + 0x10 + 0x101);
    EXPECT_EQ(run.progress.readTotal.load(), bytes);
    EXPECT_EQ(run.progress.readDone.load(), bytes);
    EXPECT_EQ(run.progress.verifyTotal.load(), 0u);
}

TEST(DeviceReadTest, AFailedReadSaysWhyAndGivesNoFirmware) {
    struct Case {
        const char* name;
        void (*inject)(sim::SimConfig&);
        JobFault fault;
    };
    const Case cases[] = {
        {"QueryReplyDropped", [](sim::SimConfig& c) { c.dropReply = 1; }, JobFault::QueryIo},
        {"UnknownFamily", [](sim::SimConfig& c) { c.family = 9; }, JobFault::UnknownFamily},
        {"NoRegions", [](sim::SimConfig& c) { c.regions.clear(); }, JobFault::NoRegions},
        {"OverlappingRegions", [](sim::SimConfig& c) { c.regions = {{1, 0, 0x100}, {1, 0x80, 0x100}}; },
         JobFault::OverlappingRegions},
        {"ReadBackHandlesFailToOpen", [](sim::SimConfig& c) { c.failOpen = 3; }, JobFault::VerifyOpenFailed},
        {"UnplugWhileReading", [](sim::SimConfig& c) { c.unplugAfterReports = 6; }, JobFault::VerifyIo},
        {"ReadBackReplyDropped", [](sim::SimConfig& c) { c.dropReply = 5; }, JobFault::VerifyBadReply},
        {"LastReplyDropped", [](sim::SimConfig& c) { c.dropReply = 1 + 19; }, JobFault::VerifyStalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        config.family = 1;
        config.packetSize = 58;
        config.regions = {{1, 0x0000, 58 * 19}};  // nineteen read-back requests
        config.reportUs = 0;
        c.inject(config);
        ReadRun run;
        ReadOnSimulator(config, {}, run);
        EXPECT_EQ(run.fault, c.fault) << DescribeReadFault(run.fault);
        EXPECT_TRUE(run.firmware.memory.empty());
        EXPECT_EQ(run.firmware.layout.regionCount, 0);
    }
}

TEST(DeviceReadTest, RaisedStopEndsTheRead) {
    std::atomic<bool> stop{true};
    ReadRun run;
    ReadOnSimulator(ConfigOf(kLayouts[0]), {}, run, &stop);
    EXPECT_EQ(run.fault, JobFault::Stopped);
    EXPECT_TRUE(run.firmware.memory.empty());
}

// A job that erased its device has nothing to read, and is not reset by the
// read's reset either.
TEST(DeviceReadTest, ErasedJobIsNeitherReadNorReset) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(ConfigOf(kLayouts[0]), kVendorId);
    controller.PlugIn(sim::SimMode::Download);
    sim::SimDeviceHost host(bus);
    sim::SimBootloader& bootloader = host.Bootloader(controller);
    DownloadJob job;
    ASSERT_EQ(OpenJob(job, controller.HidPath(sim::SimMode::Download).c_str()), 1);
    job.eraseSent = true;
    DeviceFirmware firmware;
    EXPECT_EQ(ReadDeviceFirmware(job, firmware), JobFault::AlreadyErased);
    EXPECT_EQ(ResetReadDevice(job), 0);
    EXPECT_EQ(bootloader.Counts().reportsTaken, 0u);
    job.eraseSent = false;
    EXPECT_EQ(ResetReadDevice(job), 1);
    EXPECT_EQ(bootloader.Counts().reportsTaken, 1u);
    CloseJob(job);
}

}  // namespace
