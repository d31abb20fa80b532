// Whole bootloader runs against the simulated controller in download mode:
// family 1 and family 2 layouts end with the simulated memory equal to the
// region images, and every injected fault ends with ResetDevice returning 0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "hex_fixtures.h"
#include "sim/sim_bootloader.h"
#include "sim/sim_bus.h"
#include "sim/sim_config.h"
#include "sim/sim_device_host.h"

namespace {

constexpr uint16_t kVendorId = 0x2A5C;

// HEX text of `bytes` at byte address `address`, 16 bytes a record, with
// extended linear address records.
std::string HexOf(uint32_t address, const Bytes& bytes) {
    std::string text;
    uint32_t upper = 0xFFFFFFFF;
    for (size_t offset = 0; offset < bytes.size(); offset += 16) {
        const uint32_t at = address + static_cast<uint32_t>(offset);
        if (at >> 16 != upper) {
            upper = at >> 16;
            text += Upper(static_cast<uint16_t>(upper));
        }
        const size_t count = std::min<size_t>(16, bytes.size() - offset);
        text += Data(at & 0xFFFF, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(offset + count)));
    }
    return text;
}

// Bytes with a pattern; with two bytes per address every fourth is 0, as
// the device holds it.
Bytes Pattern(size_t size, unsigned seed, bool twoBytesPerAddress) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = twoBytesPerAddress && i % 4 == 3 ? 0 : static_cast<unsigned char>(i * 7 + seed + i / 251);
    }
    return bytes;
}

struct RunResult {
    int32_t reset = -1;
    int32_t state = -1;
    std::vector<Bytes> images;         // each region's own bytes after the run
    std::vector<std::vector<uint8_t>> memory;
    sim::SimLinkCounts counts;
};

// One run of the whole conversation on a simulated controller that starts
// in download mode.
RunResult Bootload(const sim::SimConfig& config, const std::string& firmware) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(config, kVendorId);
    controller.PlugIn(sim::SimMode::Download);
    sim::SimDeviceHost host(bus);
    sim::SimBootloader& bootloader = host.Bootloader(controller);

    RunResult result;
    DownloadJob job;
    if (OpenJob(job, controller.HidPath(sim::SimMode::Download).c_str()) == 1 &&
        ParseFirmwareFile(firmware.c_str(), job) == 1) {
        QueryDevice(job);
        ProgramDevice(job);
        VerifyDevice(job);
        for (int32_t i = 0; i < job.regionCount; ++i) {
            const size_t own = static_cast<size_t>(job.regions[i].length) * job.bytesPerAddress;
            result.images.emplace_back(job.images[i].Bytes(), job.images[i].Bytes() + own);
        }
        result.reset = ResetDevice(job);
    } else {
        result.reset = ResetDevice(job);
    }
    result.state = job.state;
    CloseJob(job);
    result.memory = bootloader.Memory();
    result.counts = bootloader.Counts();
    return result;
}

sim::SimConfig FamilyOne() {
    sim::SimConfig config;
    config.family = 1;
    config.packetSize = 58;
    config.regions = {{1, 0x0000, 0x0800}, {3, 0x2000, 0x0010}, {1, 0x3000, 0x0100}};
    config.reportUs = 0;
    return config;
}

std::string FamilyOneFirmware() {
    return WriteTfwFile("family1.tfw", HexOf(0x2000, Pattern(0x10, 9, false)) + HexOf(0x0000, Pattern(0x300, 1, false)) +
                                           HexOf(0x0500, Pattern(0x123, 5, false)) +
                                           HexOf(0x3000, Pattern(0x100, 3, false)) + kEof);
}

sim::SimConfig FamilyTwo() {
    sim::SimConfig config;  // reset vector, application from 5120, configuration words
    config.family = 2;
    config.packetSize = 56;
    config.regions = {{1, 0x0000, 0x0004}, {1, 0x1400, 0x0C00}, {3, 0xF80000, 0x0018}};
    config.reportUs = 0;
    return config;
}

std::string FamilyTwoFirmware() {
    return WriteTfwFile("family2.tfw", HexOf(0x0000, Bytes{0x00, 0x14, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}) +
                                           HexOf(0x2800, Pattern(0x600, 2, true)) +
                                           HexOf(0x2800 + 0x1000, Pattern(0x200, 4, true)) +
                                           HexOf(0xF80000 * 2, Pattern(0x30, 6, true)) + kEof);
}

void ExpectMemoryHoldsImages(const RunResult& run) {
    ASSERT_EQ(run.memory.size(), run.images.size());
    for (size_t i = 0; i < run.images.size(); ++i) {
        SCOPED_TRACE("region " + std::to_string(i + 1));
        EXPECT_EQ(Bytes(run.memory[i].begin(), run.memory[i].end()), run.images[i]);
    }
}

TEST(BootloadSimTest, FamilyOneRunLeavesTheImagesInMemory) {
    const RunResult run = Bootload(FamilyOne(), FamilyOneFirmware());
    EXPECT_EQ(run.reset, 1);
    EXPECT_EQ(run.state, JobIdle);
    ExpectMemoryHoldsImages(run);
    // The type-3 region is programmed but never read back.
    EXPECT_EQ(run.counts.readBackRequests, (0x800u + 57) / 58 + (0x100u + 57) / 58);
}

TEST(BootloadSimTest, FamilyTwoRunWithTheRegionAt5120AndATypeThreeRegion) {
    const RunResult run = Bootload(FamilyTwo(), FamilyTwoFirmware());
    EXPECT_EQ(run.reset, 1);
    ExpectMemoryHoldsImages(run);
    ASSERT_EQ(run.images.size(), 3u);
    // The reset vector's first bytes went to the region at 5120 as well.
    EXPECT_EQ(Bytes(run.images[1].begin(), run.images[1].begin() + 6), Bytes({0x00, 0x14, 0x04, 0x00, 0x00, 0x00}));
    // Blank packets were skipped: fewer program requests than packets.
    const uint32_t everyPacket = (8 + 55) / 56 + (0x1800 + 55) / 56 + (0x30 + 55) / 56;
    EXPECT_LT(run.counts.programRequests, everyPacket);
}

TEST(BootloadSimTest, ARunWithTheLinkModelStillSucceeds) {
    sim::SimConfig config = FamilyOne();
    config.reportUs = 50;
    const RunResult run = Bootload(config, FamilyOneFirmware());
    EXPECT_EQ(run.reset, 1);
    ExpectMemoryHoldsImages(run);
}

TEST(BootloadSimTest, DevicesThatCannotBeServedAreRefused) {
    struct Case {
        const char* name;
        uint8_t family;
        uint8_t packetSize;
    };
    const Case cases[] = {{"UnknownFamily", 4, 56}, {"PacketSizeZero", 2, 0}, {"PacketSizeAboveTheField", 1, 60},
                          {"PacketSizeBelowOneAddress", 2, 1}};
    const std::string firmware = FamilyOneFirmware();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config = FamilyOne();
        config.family = c.family;
        config.packetSize = c.packetSize;
        const RunResult run = Bootload(config, firmware);
        EXPECT_EQ(run.reset, 0);
        EXPECT_EQ(run.state, JobFileChecked);
        EXPECT_EQ(run.counts.reportsTaken, 1u) << "only the query was sent";
    }
}

// Each fault is placed by the counts of a clean run of the same firmware.
TEST(BootloadSimTest, EveryInjectedFaultEndsAsAFailure) {
    const std::string firmware = FamilyOneFirmware();
    const RunResult clean = Bootload(FamilyOne(), firmware);
    ASSERT_EQ(clean.reset, 1);
    const uint32_t programWrites = clean.counts.reportsTaken - clean.counts.readBackRequests - 2;  // query, reset
    const uint32_t firstReadBackReply = 3;  // after the query's and the erase's

    struct Case {
        const char* name;
        void (*inject)(sim::SimConfig&, uint32_t programWrites, uint32_t firstReadBackReply);
        int32_t state;  // where the run stops
    };
    const Case cases[] = {
        {"OpenFails", [](sim::SimConfig& c, uint32_t, uint32_t) { c.failOpen = 1; }, JobIdle},
        {"VerifiersOpenFails", [](sim::SimConfig& c, uint32_t, uint32_t) { c.failOpen = 4; }, JobProgrammed},
        {"UnplugWhileProgramming", [](sim::SimConfig& c, uint32_t, uint32_t) { c.unplugAfterReports = 6; }, JobImageReady},
        {"UnplugWhileVerifying",
         [](sim::SimConfig& c, uint32_t program, uint32_t) { c.unplugAfterReports = 1 + program + 5; }, JobProgrammed},
        {"ReadBackReplyDropped",
         [](sim::SimConfig& c, uint32_t, uint32_t first) { c.dropReply = first + 4; }, JobProgrammed},
        {"ReadBackByteCorrupted", [](sim::SimConfig& c, uint32_t, uint32_t) { c.corruptReadBack = 7; }, JobProgrammed},
        {"VerifyWriteNeverCompletes",
         [](sim::SimConfig& c, uint32_t program, uint32_t) { c.stallWrite = 1 + program + 3; }, JobProgrammed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config = FamilyOne();
        c.inject(config, programWrites, firstReadBackReply);
        const RunResult run = Bootload(config, firmware);
        EXPECT_EQ(run.reset, 0);
        EXPECT_EQ(run.state, c.state);
    }
}

// Slow on purpose: the run ends only once a whole stall period of 10 s has
// passed without a reply, 10 to 20 s after the device went quiet.
TEST(BootloadSimTest, StallRuleEndsARunWhoseDeviceStopsAnswering) {
    const std::string firmware = FamilyOneFirmware();
    const RunResult clean = Bootload(FamilyOne(), firmware);
    ASSERT_EQ(clean.reset, 1);
    sim::SimConfig config = FamilyOne();
    config.dropReply = clean.counts.repliesSent;  // the very last read-back reply
    const RunResult run = Bootload(config, firmware);
    EXPECT_EQ(run.reset, 0);
    EXPECT_EQ(run.state, JobProgrammed);
}

TEST(BootloadSimTest, ConfigurationNamesTheFaults) {
    sim::SimConfig config;
    std::string error;
    ASSERT_TRUE(sim::ParseSimConfig(
        "[faults]\ndrop_reply = 3\ncorrupt_readback = 0x10\nstall_write = 7\nfail_open = 2\nunplug_after_reports = 9\n",
        config, error))
        << error;
    EXPECT_EQ(config.dropReply, 3u);
    EXPECT_EQ(config.corruptReadBack, 16u);
    EXPECT_EQ(config.stallWrite, 7u);
    EXPECT_EQ(config.failOpen, 2u);
    EXPECT_EQ(config.unplugAfterReports, 9u);
}

}  // namespace
