// Whole bootloader runs against the simulated controller in download mode:
// family 1 and family 2 layouts end with the simulated memory equal to the
// region images, and every injected fault ends with ResetDevice returning 0
// and the fault that says what happened.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/download_job.h"
#include "hex_fixtures.h"
#include "sim/sim_config.h"
#include "sim_run.h"

namespace {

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

void ExpectMemoryHoldsImages(const SimRun& run) {
    ASSERT_EQ(run.memory.size(), run.images.size());
    for (size_t i = 0; i < run.images.size(); ++i) {
        SCOPED_TRACE("region " + std::to_string(i + 1));
        EXPECT_EQ(Bytes(run.memory[i].begin(), run.memory[i].end()), run.images[i]);
    }
}

TEST(BootloadSimTest, FamilyOneRunLeavesTheImagesInMemory) {
    const SimRun run = RunOnSimulator(FamilyOne(), FamilyOneFirmware());
    EXPECT_EQ(run.reset, 1);
    EXPECT_EQ(run.state, JobIdle);
    ExpectMemoryHoldsImages(run);
    // The type-3 region is programmed but never read back.
    EXPECT_EQ(run.counts.readBackRequests, (0x800u + 57) / 58 + (0x100u + 57) / 58);
}

TEST(BootloadSimTest, FamilyTwoRunWithTheRegionAt5120AndATypeThreeRegion) {
    const SimRun run = RunOnSimulator(FamilyTwo(), FamilyTwoFirmware());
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
    const SimRun run = RunOnSimulator(config, FamilyOneFirmware());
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
        const SimRun run = RunOnSimulator(config, firmware);
        EXPECT_EQ(run.reset, 0);
        EXPECT_EQ(run.state, JobFileChecked);
        EXPECT_EQ(run.counts.reportsTaken, 1u) << "only the query was sent";
    }
}

// Each fault is placed by the counts of a clean run of the same firmware.
TEST(BootloadSimTest, EveryInjectedFaultEndsAsAFailureThatSaysWhatHappened) {
    const std::string firmware = FamilyOneFirmware();
    const SimRun clean = RunOnSimulator(FamilyOne(), firmware);
    ASSERT_EQ(clean.reset, 1);
    // Where the clean run's reports lie.
    struct Marks {
        uint32_t programWrites;       // the reports taken between the query and the read-back
        uint32_t firstReadBackReply;  // after the query's and the erase's
        uint32_t lastReply;
    };
    const Marks marks{clean.counts.reportsTaken - clean.counts.readBackRequests - 2, 3, clean.counts.repliesSent};

    struct Case {
        const char* name;
        void (*inject)(sim::SimConfig&, const Marks&);
        int32_t state;  // where the run stops
        JobFault fault;
    };
    const Case cases[] = {
        {"OpenFails", [](sim::SimConfig& c, const Marks&) { c.failOpen = 1; }, JobIdle, JobFault::None},
        {"QueryReplyDropped", [](sim::SimConfig& c, const Marks&) { c.dropReply = 1; }, JobFileChecked,
         JobFault::QueryIo},
        {"UnplugWhileProgramming", [](sim::SimConfig& c, const Marks&) { c.unplugAfterReports = 6; }, JobImageReady,
         JobFault::ProgramIo},
        {"VerifiersOpenFails", [](sim::SimConfig& c, const Marks&) { c.failOpen = 4; }, JobProgrammed,
         JobFault::VerifyOpenFailed},
        {"UnplugWhileVerifying",
         [](sim::SimConfig& c, const Marks& m) { c.unplugAfterReports = 1 + m.programWrites + 5; }, JobProgrammed,
         JobFault::VerifyIo},
        {"ReadBackReplyDropped", [](sim::SimConfig& c, const Marks& m) { c.dropReply = m.firstReadBackReply + 4; },
         JobProgrammed, JobFault::VerifyBadReply},
        {"ReadBackByteCorrupted", [](sim::SimConfig& c, const Marks&) { c.corruptReadBack = 7; }, JobProgrammed,
         JobFault::VerifyMismatch},
        // Nothing follows the last reply: the run ends once a whole stall
        // period has passed without it.
        {"LastReadBackReplyDropped", [](sim::SimConfig& c, const Marks& m) { c.dropReply = m.lastReply; },
         JobProgrammed, JobFault::VerifyStalled},
        // The other slot's next request is answered first.
        {"VerifyWriteNeverCompletes",
         [](sim::SimConfig& c, const Marks& m) { c.stallWrite = 1 + m.programWrites + 3; }, JobProgrammed,
         JobFault::VerifyBadReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config = FamilyOne();
        c.inject(config, marks);
        const SimRun run = RunOnSimulator(config, firmware, SimRunLimits{500, 200});
        EXPECT_EQ(run.reset, 0);
        EXPECT_EQ(run.state, c.state);
        EXPECT_EQ(run.fault, c.fault) << DescribeJobFault(run.fault);
    }
}

// With 58-byte replies (29 addresses) every second reply starts at an odd
// address: its second byte is the one the device lacks, its fourth a real
// one. A corrupted byte is caught or passed over by its address. (The region
// lies away from the boot copy at 5120, whose first bytes are tolerated.)
TEST(BootloadSimTest, CorruptedReadBackByteIsJudgedByItsAddress) {
    sim::SimConfig config = FamilyTwo();
    config.packetSize = 58;
    config.regions = {{1, 0x1000, 0x60}};
    const std::string firmware = WriteTfwFile("odd.tfw", HexOf(0x2000, Pattern(0xC0, 3, true)) + kEof);
    struct Case {
        const char* name;
        uint32_t reply;
        uint32_t byte;
        bool verified;
    };
    const Case cases[] = {
        {"EvenReplyFourthByteIsMissing", 1, 3, true},
        {"EvenReplySecondByteIsReal", 1, 1, false},
        {"OddReplySecondByteIsMissing", 2, 1, true},
        {"OddReplyFourthByteIsReal", 2, 3, false},
        {"OddReplyLastAddressFirstByteIsReal", 2, 56, false},
        {"OddReplyLastAddressSecondByteIsMissing", 2, 57, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.corruptReadBack = c.reply;
        config.corruptReadBackByte = c.byte;
        const SimRun run = RunOnSimulator(config, firmware);
        EXPECT_EQ(run.reset, c.verified ? 1 : 0);
        EXPECT_EQ(run.fault, c.verified ? JobFault::None : JobFault::VerifyMismatch);
        ExpectMemoryHoldsImages(run);
    }
}

TEST(BootloadSimTest, ConfigurationNamesTheFaults) {
    sim::SimConfig config;
    std::string error;
    ASSERT_TRUE(sim::ParseSimConfig(
        "[faults]\ndrop_reply = 3\ncorrupt_readback = 0x10\ncorrupt_readback_byte = 57\nstall_write = 7\n"
        "fail_open = 2\nunplug_after_reports = 9\n",
        config, error))
        << error;
    EXPECT_EQ(config.dropReply, 3u);
    EXPECT_EQ(config.corruptReadBack, 16u);
    EXPECT_EQ(config.corruptReadBackByte, 57u);
    EXPECT_EQ(config.stallWrite, 7u);
    EXPECT_EQ(config.failOpen, 2u);
    EXPECT_EQ(config.unplugAfterReports, 9u);
}

}  // namespace
