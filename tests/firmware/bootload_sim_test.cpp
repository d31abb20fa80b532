// Whole bootloader runs against the simulated controller in download mode:
// family 1 and family 2 layouts end with the simulated memory equal to the
// region images, and every injected fault ends with ResetDevice returning 0
// and the fault that says what happened.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "hex_fixtures.h"
#include "sim/sim_bus.h"
#include "sim/sim_config.h"
#include "sim/sim_device_host.h"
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

// Whatever the link's timing, the same reports cross and the device ends
// up holding the images: frames whose writes are seen to end early or only
// at the frame's end (two writes in flight then), or a time per report.
TEST(BootloadSimTest, ARunWithTheLinkModelStillSucceeds) {
    struct Case {
        const char* name;
        sim::SimLinkModel model;
        uint32_t completionUs;
    };
    const Case cases[] = {
        {"FramesEndingWithTheTransaction", sim::SimLinkModel::Frames, 55},
        {"FramesEndingAtTheFramesEnd", sim::SimLinkModel::Frames, 50},
        {"PerReport", sim::SimLinkModel::PerReport, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config = FamilyOne();
        config.reportUs = 50;
        config.linkModel = c.model;
        config.completionUs = c.completionUs;
        const SimRun run = RunOnSimulator(config, FamilyOneFirmware());
        EXPECT_EQ(run.reset, 1);
        ExpectMemoryHoldsImages(run);
    }
}

// A program write that fails ends the programming there: besides the one
// write already in flight behind it, the device takes no further report,
// and nothing is read back or reset.
TEST(BootloadSimTest, FailedProgramWriteStopsTheRest) {
    // Writes 1 to 3 are the query, the erase and the query after it; the
    // fifth program request is write 8.
    constexpr uint32_t kFailing = 3 + 5;
    struct Case {
        const char* name;
        void (*inject)(sim::SimConfig&);
        uint32_t mostTaken;  // the reports before the failing one and the one in flight
    };
    const Case cases[] = {
        {"WriteNeverCompletes", [](sim::SimConfig& c) { c.stallWrite = kFailing; }, kFailing},
        {"DeviceLeavesAfterTakingIt", [](sim::SimConfig& c) { c.unplugAfterReports = kFailing; }, kFailing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config = FamilyOne();
        config.reportUs = 0;
        c.inject(config);
        const SimRun run = RunOnSimulator(config, FamilyOneFirmware(), SimRunLimits{200, 200, {}});
        EXPECT_EQ(run.reset, 0);
        EXPECT_EQ(run.fault, JobFault::ProgramIo) << DescribeJobFault(run.fault);
        EXPECT_LE(run.counts.reportsTaken, c.mostTaken) << "reports went out after the failed one";
        EXPECT_EQ(run.counts.readBackRequests, 0u);
    }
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
        const SimRun run = RunOnSimulator(config, firmware, SimRunLimits{500, 200, {}});
        EXPECT_EQ(run.reset, 0);
        EXPECT_EQ(run.state, c.state);
        EXPECT_EQ(run.fault, c.fault) << DescribeJobFault(run.fault);
    }
}

// The progress a front end shows: every byte to send was sent, every byte to
// read back compared, and every report counted as the device took it.
TEST(BootloadSimTest, ProgressCountsWhatCrossedTheLink) {
    const SimRun run = RunOnSimulator(FamilyOne(), FamilyOneFirmware());
    ASSERT_EQ(run.reset, 1) << DescribeJobFault(run.fault);
    EXPECT_GT(run.programTotal, 0u);
    EXPECT_EQ(run.programDone, run.programTotal);
    // Family 1: 0x800 + 0x100 addresses of one byte are read back.
    EXPECT_EQ(run.verifyTotal, 0x900u);
    EXPECT_EQ(run.verifyDone, run.verifyTotal);
    EXPECT_EQ(run.reportsWritten, run.counts.reportsTaken);
    EXPECT_EQ(run.repliesRead, run.counts.repliesSent);
}

// The query after the erase is answered once the erase is over. An erase
// longer than the reply bound but within the erase wait (the reply bound
// plus a time per KiB of the reported memory, here 3 KiB) still succeeds;
// one beyond it fails as erasing and programming, before any packet.
TEST(BootloadSimTest, SlowEraseWithinTheEraseWaitSucceedsAndBeyondItFails) {
    const std::string firmware = FamilyOneFirmware();
    const SimRunLimits limits{100, 200, {}};
    ASSERT_EQ(limits.ioTimeoutMs + 3 * kEraseMsPerKiB, 250u) << "the erase wait of this layout";
    struct Case {
        const char* name;
        uint32_t eraseMs;
        bool verified;
    };
    const Case cases[] = {
        {"LongerThanAnyReplyWithinTheEraseWait", 170, true},
        {"BeyondTheEraseWait", 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config = FamilyOne();
        config.eraseMs = c.eraseMs;
        const SimRun run = RunOnSimulator(config, firmware, limits);
        EXPECT_EQ(run.reset, c.verified ? 1 : 0);
        EXPECT_EQ(run.fault, c.verified ? JobFault::None : JobFault::ProgramIo) << DescribeJobFault(run.fault);
        EXPECT_EQ(run.state, c.verified ? JobIdle : JobImageReady);
        if (c.verified) {
            ExpectMemoryHoldsImages(run);
        } else {
            EXPECT_EQ(run.counts.programRequests, 0u);
        }
    }
}

// A comparison reads the device back without erasing or writing it and
// names each region that differs with its first differing address; a device
// that was only compared is reset whatever it holds.
TEST(BootloadSimTest, CompareNamesTheRegionsThatDifferAndWritesNothing) {
    const sim::SimConfig config = FamilyOne();
    const std::string firmware = FamilyOneFirmware();
    const SimRun programmed = RunOnSimulator(config, firmware);
    ASSERT_EQ(programmed.reset, 1) << DescribeJobFault(programmed.fault);

    struct Case {
        const char* name;
        std::vector<std::pair<size_t, size_t>> changed;  // region, byte
        std::vector<RegionDifference> differences;
    };
    const Case cases[] = {
        {"Match", {}, {}},
        {"OneRegion", {{0, 0x123}, {0, 0x500}}, {{0, 0x123}}},
        {"TwoRegions", {{2, 0x80}, {0, 0x7FF}}, {{0, 0x7FF}, {2, 0x3080}}},
        // Region 1 is of type 3: never read back, so never named.
        {"TypeThreeIsNotRead", {{1, 4}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ByteVector> memory = programmed.memory;
        for (const auto& [region, byte] : c.changed) memory[region][byte] ^= 0x5A;
        const CompareRun run = CompareOnSimulator(config, firmware, memory);
        EXPECT_EQ(run.fault, c.differences.empty() ? JobFault::None : JobFault::VerifyMismatch)
            << DescribeJobFault(run.fault);
        ASSERT_EQ(run.differences.size(), c.differences.size());
        for (size_t i = 0; i < c.differences.size(); ++i) {
            EXPECT_EQ(run.differences[i].region, c.differences[i].region);
            EXPECT_EQ(run.differences[i].firstAddress, c.differences[i].firstAddress);
        }
        EXPECT_EQ(run.reset, 1);
        EXPECT_EQ(run.counts.erases, 0u);
        EXPECT_EQ(run.counts.programRequests + run.counts.programCompletes, 0u);
        EXPECT_EQ(run.memory, memory) << "the comparison changed the memory";
    }
}

// An erased device is never reset unless it was verified: after a
// programming that failed past the erase, neither a comparison nor its reset
// runs.
TEST(BootloadSimTest, ErasedDeviceIsNeitherComparedNorResetByACompare) {
    sim::SimConfig config = FamilyOne();
    config.stallWrite = 6;  // a program request after the erase and its query
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(config, 0x2A5C);
    controller.PlugIn(sim::SimMode::Download);
    sim::SimDeviceHost host(bus);
    sim::SimBootloader& bootloader = host.Bootloader(controller);
    DownloadJob job;
    job.ioTimeoutMs = 200;
    ASSERT_EQ(OpenJob(job, controller.HidPath(sim::SimMode::Download).c_str()), 1);
    ASSERT_EQ(ParseFirmwareFile(FamilyOneFirmware().c_str(), job), 1);
    QueryDevice(job);
    ProgramDevice(job);
    ASSERT_EQ(job.fault, JobFault::ProgramIo);
    const uint32_t readBacksBefore = bootloader.Counts().readBackRequests;
    std::vector<RegionDifference> differences;
    CompareDevice(job, differences);
    EXPECT_EQ(bootloader.Counts().readBackRequests, readBacksBefore) << "an erased device was compared";
    EXPECT_EQ(ResetComparedDevice(job), 0);
    CloseJob(job);
}

// A stop raised while the device is being programmed or read back ends the
// step before its next packet; the run reports no success and sends no
// reset, so the device stays in download mode for a later run.
TEST(BootloadSimTest, StopEndsTheRunBetweenPackets) {
    const std::string firmware = FamilyOneFirmware();
    struct Case {
        const char* name;
        std::function<bool(const sim::SimLinkCounts&)> when;
        int32_t state;
    };
    const Case cases[] = {
        {"WhileProgramming", [](const sim::SimLinkCounts& c) { return c.programRequests >= 3; }, JobImageReady},
        {"WhileVerifying", [](const sim::SimLinkCounts& c) { return c.readBackRequests >= 3; }, JobProgrammed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config = FamilyOne();
        config.reportUs = 2000;
        SimRunLimits limits;
        limits.stopWhen = c.when;
        const SimRun run = RunOnSimulator(config, firmware, limits);
        EXPECT_EQ(run.reset, 0);
        EXPECT_EQ(run.state, c.state);
        EXPECT_EQ(run.fault, JobFault::Stopped) << DescribeJobFault(run.fault);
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
