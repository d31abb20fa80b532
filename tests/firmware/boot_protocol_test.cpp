// The bootloader conversation over recorded exchanges with a scripted
// device: the exact bytes of every request, the query reply's reading and
// refusals, programming with gaps and short packets, the pipelined
// read-back and its comparison, and the reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_bootloader.h"
#include "firmware/boot_report.h"
#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "firmware/intel_hex_writer.h"
#include "hex_fixtures.h"

namespace {

// Mirrors one entry of the query reply's region table: a type byte at offset 0, the start at
// offset 1 and the length at offset 5. Start and length count device addresses, not bytes, so with
// two bytes per address a length of 4 covers 8 bytes.
struct WireRegion {
    uint8_t type;
    uint32_t start;
    uint32_t length;
};

// Builds the reply in wire layout. The table is not bounded here, so callers must pass no more
// regions than the report can hold; the tests use at most six.
BootReport QueryReply(uint8_t packetDataSize, uint8_t family, const std::vector<WireRegion>& regions,
                      bool terminated = true) {
    BootReport reply;
    reply.bytes[0] = 0x5A;  // neither the report id nor the command is examined
    reply.bytes[1] = 0x77;
    reply.bytes[kQueryPacketDataSizeOffset] = packetDataSize;
    reply.bytes[kQueryFamilyCodeOffset] = family;
    size_t offset = kQueryRegionsOffset;
    for (const WireRegion& region : regions) {
        reply.bytes[offset] = region.type;
        PutLittleEndian32(&reply.bytes[offset + 1], region.start);
        PutLittleEndian32(&reply.bytes[offset + 5], region.length);
        offset += kQueryRegionStride;
    }
    // The end marker is written only while there is room for it. Passing terminated as false
    // leaves the byte after the last entry for the test to set.
    if (terminated && offset < kBootReportSize) reply.bytes[offset] = kQueryEndOfRegions;
    return reply;
}

Bytes ReportBytes(const BootReport& report) { return Bytes(report.bytes, report.bytes + kBootReportSize); }

// The expected form of a request that carries nothing but its command: every other byte must be
// zero. The command index is written as a literal 1, so the expectation stays put if
// kBootCommandOffset changes.
Bytes CommandBytes(uint8_t command) {
    Bytes bytes(kBootReportSize, 0);
    bytes[1] = command;
    return bytes;
}

uint8_t Command(const BootReport& report) { return report.bytes[kBootCommandOffset]; }
// The field counts device addresses. With two bytes per address, a packet of 4 data bytes moves it
// on by 2.
uint32_t Address(const BootReport& report) { return GetLittleEndian32(&report.bytes[kBootAddressOffset]); }
uint8_t Count(const BootReport& report) { return report.bytes[kBootCountOffset]; }

// The reports after the erase and its query: what programming sent.
std::vector<BootReport> ProgramReports(const std::vector<BootReport>& written) {
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // the explicit return below is what keeps written[0] and written[1] in range.
    EXPECT_GE(written.size(), 2u);
    if (written.size() < 2) return {};
    EXPECT_EQ(ReportBytes(written[0]), CommandBytes(BootCmdErase));
    EXPECT_EQ(ReportBytes(written[1]), CommandBytes(BootCmdQuery));
    return std::vector<BootReport>(written.begin() + 2, written.end());
}

// "P<address>" for a program packet, "C" for a program-complete request.
std::string Shape(const std::vector<BootReport>& reports) {
    // Tokens are joined by single spaces, and the number after the slash is the report's count
    // byte in bytes. Read-backs appear as "R" and unexpected commands as "?" with their number, so
    // a stray request changes the string instead of disappearing from it.
    std::string shape;
    for (const BootReport& report : reports) {
        if (!shape.empty()) shape += ' ';
        if (Command(report) == BootCmdProgram)
            shape += "P" + std::to_string(Address(report)) + "/" + std::to_string(Count(report));
        else if (Command(report) == BootCmdProgramComplete)
            shape += "C";
        else if (Command(report) == BootCmdReadBack)
            shape += "R" + std::to_string(Address(report)) + "/" + std::to_string(Count(report));
        else
            shape += "?" + std::to_string(Command(report));
    }
    return shape;
}

class BootProtocolTest : public testing::Test {
protected:
    // Scripts the device as one holding the job's images, answering queries
    // with `query`.
    void AnswerFromImages(const DownloadJob& job, BootReport query = QueryReply(8, 1, {})) {
        // A fresh map for each call, so bytes from an earlier case in the same test cannot leak
        // into this one. It is a snapshot of the images: tests then edit the map to make the
        // device differ from the job.
        memory = std::make_shared<std::map<uint64_t, unsigned char>>();
        for (int32_t i = 0; i < job.regionCount; ++i) {
            // Keys are byte addresses, widened to 64 bits before the multiplication. A region
            // starting at 5120 with two bytes per address begins at key 10240.
            const uint64_t base = static_cast<uint64_t>(job.regions[i].start) * job.bytesPerAddress;
            // Size() can exceed the region's own length because an image also holds a spare
            // address behind it, so that address is copied too.
            for (size_t k = 0; k < job.images[i].Size(); ++k) (*memory)[base + k] = job.images[i].Bytes()[k];
        }
        device.script = MemoryScript(query, memory, job.bytesPerAddress);
    }

    // The fake's log grows through the whole test. Looped cases note its size first and pass it
    // here to see only their own requests; skip must not exceed the log's current size.
    std::vector<BootReport> WrittenAfter(size_t skip) {
        const auto written = device.Written();
        return std::vector<BootReport>(written.begin() + static_cast<std::ptrdiff_t>(skip), written.end());
    }

    // One fake serves a whole test, so its open count, its write log and its limits carry over
    // from one looped case to the next.
    FakeBootloader device;
    std::shared_ptr<std::map<uint64_t, unsigned char>> memory;
};

// --- OpenJob and CloseJob ---

TEST_F(BootProtocolTest, OpenJobOpensBothHandlesAndKeepsThePath) {
    DownloadJob job;
    ASSERT_EQ(OpenJob(job, FakeBootloader::kPath), 1);
    EXPECT_FALSE(job.writeHandle.IsEmpty());
    EXPECT_FALSE(job.readHandle.IsEmpty());
    EXPECT_STREQ(job.devicePath, FakeBootloader::kPath);
    // A second open closes the first link before opening again.
    ASSERT_EQ(OpenJob(job, FakeBootloader::kPath), 1);
    // Each OpenJob opens a write handle and a read handle, so two calls make four opens.
    EXPECT_EQ(device.OpenCount(), 4);
}

TEST_F(BootProtocolTest, OpenJobFailsClosedWhenEitherOpenFailsOrThePathIsTooLong) {
    struct Case {
        const char* name;
        // Further opens the device grants in this case; -1 lifts the limit.
        int opensAllowed;
        std::string path;
    };
    const Case cases[] = {
        {"WriteOpenFails", 0, FakeBootloader::kPath},
        {"ReadOpenFails", 1, FakeBootloader::kPath},
        {"PathLongerThanDevicePath", -1, std::string(FakeBootloader::kPath) + std::string(256, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake's limit is a running total, so the opens already made by earlier cases are
        // added. With 1 the write handle opens and the read handle does not.
        device.opensAllowed = device.OpenCount() + c.opensAllowed;
        // Replaces the sum above, so that the overlong path is the one possible cause of failure
        // in its case.
        if (c.opensAllowed < 0) device.opensAllowed = -1;
        DownloadJob job;
        EXPECT_EQ(OpenJob(job, c.path.c_str()), 0);
        // Both handles must be empty even where the write handle had already opened: a half-open
        // link is released again, and the path is cleared with it.
        EXPECT_TRUE(job.writeHandle.IsEmpty());
        EXPECT_TRUE(job.readHandle.IsEmpty());
        EXPECT_STREQ(job.devicePath, "");
    }
}

TEST_F(BootProtocolTest, CloseJobReleasesTheLinkAndImagesButKeepsTheState) {
    DownloadJob job;
    PrepareJob(job, 1, 8, {{1, 0, 16}});
    // A state other than JobIdle, so that a CloseJob which reset the state would be noticed below.
    job.state = JobProgrammed;
    CloseJob(job);
    EXPECT_TRUE(job.writeHandle.IsEmpty());
    EXPECT_TRUE(job.readHandle.IsEmpty());
    EXPECT_EQ(job.regionCount, 0);
    EXPECT_TRUE(job.images[0].IsNull());
    EXPECT_EQ(job.state, JobProgrammed);
}

// --- QueryDevice ---

class QueryTest : public BootProtocolTest {
protected:
    // A job that passed the validation pass of a small file, opened on the
    // fake.
    void CheckedJob(DownloadJob& job, const std::string& text = Data(0, {0x11, 0x22, 0x33, 0x44}) + kEof) {
        const std::string path = WriteTfwFile("query.tfw", text);
        ASSERT_EQ(ParseFirmwareFile(path.c_str(), job), 1);
        ASSERT_EQ(OpenJob(job, FakeBootloader::kPath), 1);
    }
    void Answer(const BootReport& reply) {
        device.script = [reply](const BootReport&) -> std::optional<BootReport> { return reply; };
    }
};

TEST_F(QueryTest, SendsTheQueryAndMapsTheFileIntoTheRegions) {
    DownloadJob job;
    CheckedJob(job);
    Answer(QueryReply(56, 1, {{1, 0, 4}, {3, 0x100, 2}}));
    QueryDevice(job);
    ASSERT_EQ(device.Written().size(), 1u);
    EXPECT_EQ(ReportBytes(device.Written()[0]), CommandBytes(BootCmdQuery));
    ASSERT_EQ(job.state, JobImageReady);
    EXPECT_EQ(job.packetDataSize, 56);
    EXPECT_EQ(job.bytesPerAddress, 1);
    ASSERT_EQ(job.regionCount, 2);
    // Image offsets count from the region's start, and the region starts at 0, so the file's four
    // bytes land at offsets 0 to 3.
    EXPECT_EQ(Bytes(job.images[0].Bytes(), job.images[0].Bytes() + 4), Bytes({0x11, 0x22, 0x33, 0x44}));
    // The file has nothing for the region at 0x100. Its image keeps the erased value 0xFF, and the
    // job is still ready because another region received data.
    EXPECT_EQ(Bytes(job.images[1].Bytes(), job.images[1].Bytes() + 2), Bytes({0xFF, 0xFF}));
}

TEST_F(QueryTest, ReadsTheRegionTable) {
    struct Case {
        const char* name;
        BootReport reply;
        int32_t bytesPerAddress;
        std::vector<WireRegion> regions;
    };
    // Six entries fill the table. They are mixed in type, and the last one has length 0 to show
    // that an empty region is still listed.
    const std::vector<WireRegion> six = {{1, 0, 4}, {2, 0x10, 2}, {3, 0x20, 1}, {1, 0x1400, 8}, {4, 0x2000, 3},
                                         {5, 0x3000, 0}};
    BootReport sixWithTrailer = QueryReply(58, 3, six, false);
    // The value 1 would pass for a region type, so a reader that did not stop after six entries
    // would take this for the start of a seventh.
    sixWithTrailer.bytes[58] = 1;  // bytes after the sixth entry are never read
    // In the adjacent case 0x10 plus 0x10 ends exactly where 0x20 begins, and the region at 0 ends
    // where the first begins. Touching ends are accepted, and the table need not be sorted by
    // start.
    const Case cases[] = {
        {"UnalignedLittleEndianFields", QueryReply(16, 1, {{7, 0x00012345, 0x00000102}}), 1, {{7, 0x00012345, 0x102}}},
        {"FamilyTwoHasTwoBytesPerAddress", QueryReply(16, 2, {{1, 0x100, 4}}), 2, {{1, 0x100, 4}}},
        {"FamilyThreeHasOne", QueryReply(16, 3, {{1, 0x100, 4}}), 1, {{1, 0x100, 4}}},
        {"SixRegionsWithoutTerminator", sixWithTrailer, 1, six},
        {"AdjacentRegionsDoNotOverlap", QueryReply(16, 2, {{1, 0x10, 0x10}, {3, 0x20, 4}, {1, 0, 0x10}}), 2,
         {{1, 0x10, 0x10}, {3, 0x20, 4}, {1, 0, 0x10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One data byte at the start of every region that has a byte.
        IntelHexWriter file;
        const unsigned char data = 0x5A;
        for (const WireRegion& region : c.regions) {
            // Files use byte addresses while regions use device addresses, hence the product:
            // start 0x100 with two bytes per address is byte 0x200. Without any data for its
            // regions the job would be refused with NoFirmwareData.
            if (region.length != 0) file.Add(region.start * static_cast<uint32_t>(c.bytesPerAddress), &data, 1);
        }
        DownloadJob job;
        CheckedJob(job, file.Finish());
        Answer(c.reply);
        QueryDevice(job);
        EXPECT_EQ(job.state, JobImageReady);
        EXPECT_EQ(job.fault, JobFault::None);
        EXPECT_EQ(job.bytesPerAddress, c.bytesPerAddress);
        ASSERT_EQ(job.regionCount, static_cast<int32_t>(c.regions.size()));
        for (size_t i = 0; i < c.regions.size(); ++i) {
            EXPECT_EQ(job.regions[i].type, c.regions[i].type);
            EXPECT_EQ(job.regions[i].start, c.regions[i].start);
            EXPECT_EQ(job.regions[i].length, c.regions[i].length);
            // Holds for the region of length 0 as well: it gets an image, though no byte of its
            // own.
            EXPECT_FALSE(job.images[i].IsNull());
        }
    }
}

TEST_F(QueryTest, RefusesDevicesItCannotServe) {
    struct Case {
        const char* name;
        BootReport reply;
        JobFault fault;
    };
    // The limits by number: the data field has 58 bytes, so 59 is refused, and a packet size of 1
    // cannot carry a two-byte address. Start 0x80000000 times 2 no longer fits in 32 bits.
    // Addresses 8 to 23 overlap 0 to 15 although another entry stands between them. An empty
    // region on a used start also counts as overlapping. In the last case the region at address 2
    // covers bytes 4 to 7, just past the file's data.
    const Case cases[] = {
        {"FamilyZero", QueryReply(16, 0, {{1, 0, 4}}), JobFault::UnknownFamily},
        {"FamilyFour", QueryReply(16, 4, {{1, 0, 4}}), JobFault::UnknownFamily},
        {"PacketSizeZero", QueryReply(0, 1, {{1, 0, 4}}), JobFault::BadPacketSize},
        {"PacketSizeAboveTheDataField", QueryReply(59, 1, {{1, 0, 4}}), JobFault::BadPacketSize},
        {"PacketSizeBelowOneAddress", QueryReply(1, 2, {{1, 0, 4}}), JobFault::BadPacketSize},
        {"ImageWouldBeHuge", QueryReply(16, 2, {{1, 0, 0xFFFFFFFF}}), JobFault::RegionTooLarge},
        {"ImageBeyondByteAddresses", QueryReply(16, 2, {{1, 0x80000000, 16}}), JobFault::RegionTooLarge},
        {"RegionsOverlap", QueryReply(16, 1, {{1, 0, 16}, {1, 0x20, 4}, {3, 8, 16}}), JobFault::OverlappingRegions},
        {"RegionRepeated", QueryReply(16, 2, {{1, 5120, 4}, {1, 5120, 4}}), JobFault::OverlappingRegions},
        {"EmptyRegionRepeatsAStart", QueryReply(16, 2, {{1, 5120, 4}, {1, 5120, 0}}), JobFault::OverlappingRegions},
        {"RegionInsideAnother", QueryReply(16, 1, {{3, 0x100, 2}, {1, 0, 0x200}}), JobFault::OverlappingRegions},
        // The file's data at byte addresses 0 to 3 would reach no region:
        // the device would be erased and then read back as erased.
        {"NoRegions", QueryReply(16, 1, {}), JobFault::NoFirmwareData},
        {"FileHoldsNothingForTheRegions", QueryReply(16, 2, {{1, 0x100, 4}, {3, 2, 2}}), JobFault::NoFirmwareData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadJob job;
        CheckedJob(job);
        Answer(c.reply);
        QueryDevice(job);
        // A refusal leaves the job where it was before the query and takes back any regions and
        // images, so no half-read table remains for a later step.
        EXPECT_EQ(job.state, JobFileChecked);
        EXPECT_EQ(job.fault, c.fault) << DescribeJobFault(job.fault);
        EXPECT_EQ(job.regionCount, 0);
        for (const RegionImage& image : job.images) EXPECT_TRUE(image.IsNull());
        // Programming then declines.
        const size_t before = device.Written().size();
        // ProgramDevice needs JobImageReady. After a refusal it must send nothing, not even the
        // erase.
        ProgramDevice(job);
        EXPECT_EQ(device.Written().size(), before);
    }
}

TEST_F(QueryTest, FailedReadAndFailedMappingStopShortOfImageReady) {
    for (const bool writeFails : {true, false}) {
        SCOPED_TRACE(writeFails ? "the query is not taken" : "its reply cannot be read");
        DownloadJob job;
        CheckedJob(job);
        Answer(QueryReply(16, 1, {{1, 0, 4}}));
        device.writesAllowed = writeFails ? 0 : -1;
        device.readsFail = !writeFails;
        QueryDevice(job);
        EXPECT_EQ(job.state, JobFileChecked);
        EXPECT_EQ(job.fault, JobFault::QueryIo);
        device.writesAllowed = -1;
        device.readsFail = false;
    }
    {
        SCOPED_TRACE("a job marked checked that holds no checked file");
        DownloadJob job;
        CheckedJob(job);
        job.firmware.reset();
        Answer(QueryReply(16, 1, {{1, 0, 4}}));
        QueryDevice(job);
        EXPECT_EQ(job.state, JobIdle);
        EXPECT_EQ(job.fault, JobFault::MappingFailed);
    }
}

TEST_F(QueryTest, DeclinesOutsideItsPrecondition) {
    DownloadJob job;
    CheckedJob(job);
    Answer(QueryReply(16, 1, {{1, 0, 4}}));
    // Handles are open but the state is wrong; the second half turns this round, with the right
    // state and no handles. Each condition alone must stop the query.
    job.state = JobIdle;
    QueryDevice(job);
    EXPECT_TRUE(device.Written().empty());
    EXPECT_EQ(job.state, JobIdle);

    DownloadJob unopened;
    unopened.state = JobFileChecked;
    QueryDevice(unopened);
    EXPECT_TRUE(device.Written().empty());
}

// --- ProgramDevice ---

class ProgramTest : public BootProtocolTest {};

TEST_F(ProgramTest, FullAndLastPacketsOfARegion) {
    DownloadJob job;
    PrepareJob(job, 1, 8, {{1, 0x100, 10}});
    for (int k = 0; k < 10; ++k) job.images[0].Bytes()[k] = static_cast<unsigned char>(0x10 + k);
    AnswerFromImages(job);
    ProgramDevice(job);
    ASSERT_EQ(job.state, JobProgrammed);
    const auto reports = ProgramReports(device.Written());
    // Ten bytes in packets of 8 give 8 at address 256 and 2 at 264, then one closing request.
    // ASSERT guards the indexing of reports below.
    ASSERT_EQ(Shape(reports), "P256/8 P264/2 C");

    Bytes full(kBootReportSize, 0);
    full[1] = BootCmdProgram;
    // The address is little-endian from byte 2, so 0x100 is sent as 00 01; byte 6 holds the count.
    full[2] = 0x00, full[3] = 0x01;
    full[6] = 8;
    // Data are aligned to the end of the 65-byte report: 8 bytes start at 57 and finish at 64.
    for (int k = 0; k < 8; ++k) full[57 + k] = static_cast<unsigned char>(0x10 + k);
    EXPECT_EQ(ReportBytes(reports[0]), full);

    Bytes last(kBootReportSize, 0);
    last[1] = BootCmdProgram;
    // The second packet starts at 0x100 plus 8, sent as 08 01. Its bytes are the image's values at
    // offsets 8 and 9, 0x18 and 0x19.
    last[2] = 0x08, last[3] = 0x01;
    last[6] = 2;
    last[63] = 0x18, last[64] = 0x19;
    EXPECT_EQ(ReportBytes(reports[1]), last) << "short packet: data end at 64, zeros in front";

    Bytes complete = last;
    complete[1] = BootCmdProgramComplete;
    EXPECT_EQ(ReportBytes(reports[2]), complete) << "the closing request keeps the last packet's bytes";
}

TEST_F(ProgramTest, GapsAreSkippedAndMarkedOnceRegionsAlwaysClose) {
    struct Case {
        const char* name;
        int32_t family;
        int32_t packetDataSize;
        std::vector<RegionEntry> regions;
        std::vector<std::pair<size_t, unsigned char>> bytes;  // image 0 bytes set
        std::string shape;
    };
    // A packet whose bytes are all blank is not sent, and a run of them yields one complete
    // request. In the 20-byte case offsets 4 to 15 are three blank packets, giving a single C
    // between P0 and P16. With two bytes per address, offsets 3 and 7 are second bytes of
    // addresses 1 and 3 and cannot make a packet worth sending; offset 10 is the first byte of
    // address 5 and does.
    const Case cases[] = {
        {"BlankRegionOnlyCloses", 1, 4, {{1, 0, 12}}, {}, "C"},
        {"EmptyRegionOnlyCloses", 1, 4, {{1, 0, 0}, {1, 0x40, 0}}, {}, "C C"},
        {"OneCompleteAfterManySkippedPackets", 1, 4, {{1, 0, 20}}, {{0, 1}, {19, 2}}, "P0/4 C P16/4 C"},
        {"LeadingGapIsMarkedToo", 1, 4, {{1, 0, 8}}, {{5, 1}}, "C P4/4 C"},
        {"SecondByteOfOddAddressNeverCounts", 2, 8, {{1, 0, 8}}, {{3, 0x55}, {7, 0x00}, {10, 0x01}},
         "C P4/8 C"},
        {"FirstByteOfOddAddressCounts", 2, 8, {{1, 0, 4}}, {{2, 0x01}}, "P0/8 C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadJob job;
        PrepareJob(job, c.family, c.packetDataSize, c.regions);
        for (auto [offset, value] : c.bytes) job.images[0].Bytes()[offset] = value;
        // Taken before programming because the log still holds the requests of earlier cases.
        const size_t before = device.Written().size();
        AnswerFromImages(job);
        ProgramDevice(job);
        EXPECT_EQ(job.state, JobProgrammed);
        EXPECT_EQ(Shape(ProgramReports(WrittenAfter(before))), c.shape);
    }
}

TEST_F(ProgramTest, GapCompleteIsAllZeroAndTypeThreeRegionsGoFirst) {
    DownloadJob job;
    // Types 3, 1 and 2 are mixed so that table order and sending order differ. The two type 3
    // regions go first in table order (128, 144), then the rest in table order (0, 64).
    PrepareJob(job, 1, 4, {{1, 0, 8}, {3, 0x80, 4}, {2, 0x40, 4}, {3, 0x90, 4}});
    job.images[0].Bytes()[7] = 0x01;  // first packet blank, second not
    for (int i = 0; i < 4; ++i) {
        job.images[1].Bytes()[i] = 0xA0;
        job.images[2].Bytes()[i] = 0xB0;
        job.images[3].Bytes()[i] = 0xC0;
    }
    AnswerFromImages(job);
    ProgramDevice(job);
    ASSERT_EQ(job.state, JobProgrammed);
    const auto reports = ProgramReports(device.Written());
    ASSERT_EQ(Shape(reports), "P128/4 C P144/4 C C P4/4 C P64/4 C");
    // Report 4 is the complete sent for the blank packet at address 0. Unlike a region's closing
    // request, it does not carry over the bytes of the packet before it.
    EXPECT_EQ(ReportBytes(reports[4]), CommandBytes(BootCmdProgramComplete)) << "the gap's complete is all zero";
}

TEST_F(ProgramTest, OddPacketSizeWithTwoBytesPerAddressSendsWholeAddresses) {
    DownloadJob job;
    // 5 data bytes a packet would end inside an address, which the next
    // packet's address field cannot express: packets carry 2 addresses.
    PrepareJob(job, 2, 5, {{1, 0x11, 5}});
    // Five addresses are ten bytes. A packet size of 5 is cut to 4, giving 4, 4 and 2 bytes at
    // addresses 17, 19 and 21.
    for (int k = 0; k < 10; ++k) job.images[0].Bytes()[k] = static_cast<unsigned char>(0x10 + k);
    AnswerFromImages(job);
    ProgramDevice(job);
    const auto reports = ProgramReports(device.Written());
    ASSERT_EQ(Shape(reports), "P17/4 P19/4 P21/2 C");
    // Each packet's data begin with the first byte of its address.
    for (size_t i = 0; i < 3; ++i) {
        // Packet i starts at image offset 4 * i, and its data sit in the last k bytes of the
        // report, also for the short third packet.
        const uint8_t k = Count(reports[i]);
        for (uint8_t j = 0; j < k; ++j)
            EXPECT_EQ(reports[i].bytes[kBootReportSize - k + j], 0x10 + 4 * i + j) << "packet " << i << " byte " << +j;
    }
}

TEST_F(ProgramTest, FailedWriteOrReadLeavesImageReady) {
    // The limits 0 to 3 make the failure fall on the erase, the query, the one program packet and
    // the complete request after it. The second packet is blank, so no other program packet comes
    // between.
    for (int writes : {0, 1, 2, 3}) {
        SCOPED_TRACE("writes allowed: " + std::to_string(writes));
        DownloadJob job;
        PrepareJob(job, 1, 4, {{1, 0, 8}});
        job.images[0].Bytes()[0] = 1;
        AnswerFromImages(job);
        // The limit is a total over the fake's lifetime, so requests logged by earlier passes are
        // added.
        device.writesAllowed = static_cast<int>(device.Written().size()) + writes;
        ProgramDevice(job);
        // This is the state ProgramDevice starts from; a partly programmed device must not count
        // as JobProgrammed.
        EXPECT_EQ(job.state, JobImageReady);
        device.writesAllowed = -1;
    }
}

// The erase wait counts every region's bytes at the job's bytes per
// address, in whole KiB, above the reply bound, and stops at its cap.
TEST(EraseWait, GrowsWithTheReportedMemoryUpToACap) {
    struct Case {
        const char* name;
        int32_t bytesPerAddress;
        std::vector<RegionEntry> regions;
        uint32_t ioTimeoutMs;
        uint32_t expected;
    };
    // Bytes are summed over the regions before rounding: two regions of one byte cost one KiB, not
    // two. In the AllRegionsCount case 0x20000 addresses are 256 KiB, and the other 28 addresses
    // add 56 bytes, which round up to KiB 257. The largest table exceeds 32 bits by far and must
    // still stop at the cap. A reply bound above the cap is returned as it is.
    const Case cases[] = {
        {"NoRegionsWaitsAsForAnyReply", 1, {}, 5000, 5000},
        {"OneKiB", 1, {{1, 0, 1024}}, 5000, 5000 + kEraseMsPerKiB},
        {"TwoBytesPerAddressCountBytes", 2, {{1, 0, 1024}}, 5000, 5000 + 2 * kEraseMsPerKiB},
        {"PartKiBRoundsUp", 1, {{1, 0, 1}, {3, 0x100, 1}}, 200, 200 + kEraseMsPerKiB},
        {"AllRegionsCount", 2, {{1, 0, 4}, {1, 0x1400, 0x20000}, {3, 0xF80000, 0x18}}, 5000,
         5000 + 257 * kEraseMsPerKiB},
        {"LargestTableStopsAtTheCap", 2, std::vector<RegionEntry>(6, RegionEntry{1, 0, 0xFFFFFFFF}), 5000,
         kMaxEraseWaitMs},
        {"NeverBelowTheReplyBound", 1, {{1, 0, 1024}}, kMaxEraseWaitMs + 1, kMaxEraseWaitMs + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the fields the calculation reads are filled in; no device is involved.
        DownloadJob job;
        job.bytesPerAddress = c.bytesPerAddress;
        job.regionCount = static_cast<int32_t>(c.regions.size());
        std::copy(c.regions.begin(), c.regions.end(), job.regions);
        job.ioTimeoutMs = c.ioTimeoutMs;
        EXPECT_EQ(EraseWaitMs(job), c.expected);
    }
}

// --- VerifyDevice ---

class VerifyTest : public BootProtocolTest {
protected:
    void ProgrammedJob(DownloadJob& job, int32_t family, int32_t packetDataSize, std::vector<RegionEntry> regions) {
        PrepareJob(job, family, packetDataSize, std::move(regions));
        for (int32_t i = 0; i < job.regionCount; ++i) {
            // Leaves out the spare address behind the region, which is never programmed.
            const size_t own = static_cast<size_t>(job.regions[i].length) * job.bytesPerAddress;
            // Steps of 3 wrap at 256 but repeat only after 256 bytes, so neighbouring bytes always
            // differ and a shifted comparison is noticed. Adding i sets the regions apart.
            for (size_t k = 0; k < own; ++k) job.images[i].Bytes()[k] = static_cast<unsigned char>(k * 3 + i);
        }
        job.state = JobProgrammed;
        // Must come after the fill, since the device memory is copied from the images at this
        // point.
        AnswerFromImages(job);
    }
    std::vector<BootReport> ReadBacks() {
        std::vector<BootReport> readBacks;
        for (const BootReport& report : device.Written()) {
            if (Command(report) == BootCmdReadBack) readBacks.push_back(report);
        }
        return readBacks;
    }
};

TEST_F(VerifyTest, RequestSizesShrinkAtARegionsEndAndTypeThreeIsNotRead) {
    struct Case {
        const char* name;
        int32_t family;
        int32_t packetDataSize;
        std::vector<RegionEntry> regions;
        std::string readBacks;
    };
    // Requests are cut to whole addresses and to the region's end. With 56 bytes a packet covers
    // 28 addresses, so 5120 is followed by 5148 with 2 addresses, or 4 bytes, left. A packet size
    // of 15 becomes 14, or 7 addresses: 17 is followed by 24.
    const Case cases[] = {
        {"OneBytePerAddress", 1, 16, {{1, 0, 40}}, "R0/16 R16/16 R32/8"},
        {"TwoBytesPerAddress", 2, 56, {{1, 0x1400, 30}}, "R5120/56 R5148/4"},
        {"OddPacketSizeReadInWholeAddresses", 2, 57, {{1, 0, 30}}, "R0/56 R28/4"},
        {"OddPacketSizeAtAnOddStart", 2, 15, {{1, 0x11, 9}}, "R17/14 R24/4"},
        {"TypeThreeAndEmptyRegionsSkipped", 1, 16, {{3, 0, 40}, {1, 0x100, 0}, {1, 0x200, 16}}, "R512/16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadJob job;
        PrepareJob(job, c.family, c.packetDataSize, c.regions);
        job.state = JobProgrammed;
        // The spare address is never programmed: the device holds erased
        // bytes there while the image may hold anything.
        for (int32_t i = 0; i < job.regionCount; ++i) {
            const size_t own = static_cast<size_t>(job.regions[i].length) * job.bytesPerAddress;
            // Gives the spare address a value the device will not have, so comparing it would fail
            // the verification.
            for (size_t k = own; k < job.images[i].Size(); ++k) job.images[i].Bytes()[k] = 0x5A;
        }
        AnswerFromImages(job);
        for (int32_t i = 0; i < job.regionCount; ++i) {
            const uint64_t end =
                (static_cast<uint64_t>(job.regions[i].start) + job.regions[i].length) * job.bytesPerAddress;
            // Runs after the copy into the device memory, which took the spare bytes along;
            // removing them makes the device and the image differ there.
            for (int32_t k = 0; k < job.bytesPerAddress; ++k) memory->erase(end + k);
        }
        const size_t before = device.Written().size();
        VerifyDevice(job);
        std::vector<BootReport> readBacks;
        for (const BootReport& report : WrittenAfter(before)) {
            if (Command(report) == BootCmdReadBack) readBacks.push_back(report);
        }
        EXPECT_EQ(Shape(readBacks), c.readBacks);
        if (!readBacks.empty()) {
            // Shape looks only at command, address and count; this compares the whole first
            // request.
            EXPECT_EQ(ReportBytes(readBacks[0]), ReportBytes(ReadBackRequest(Address(readBacks[0]), Count(readBacks[0]))));
        }
        // No request reaches the spare address.
        EXPECT_EQ(job.state, JobVerified);
    }
}

TEST_F(VerifyTest, KeepsTenRequestsInFlight) {
    DownloadJob job;
    // Forty packets of 8 bytes are a multiple of ten, so the last batch fills up as well and
    // nothing is left waiting for an answer.
    ProgrammedJob(job, 1, 8, {{1, 0, 8 * 40}});
    device.batch = 10;  // answers only once ten requests are waiting
    VerifyDevice(job);
    EXPECT_EQ(job.state, JobVerified);
    // Exactly ten: fewer would never release the batch, and more would exceed the window.
    EXPECT_EQ(device.MostReadBacksInFlight(), 10);
    EXPECT_EQ(ReadBacks().size(), 40u);
}

TEST_F(VerifyTest, ToleratedAndFailingDifferences) {
    struct Case {
        const char* name;
        int32_t family;
        int32_t packetDataSize;
        std::vector<RegionEntry> regions;
        uint64_t byteAddress;     // device memory byte changed
        int value;                // -1: the value of image byte `copyOf` of region 1
        size_t copyOf;
        bool verified;
    };
    // With two bytes per address the second byte of an odd address does not exist on the device,
    // so byte 7 (address 3) may differ but byte 6 may not. Oddness goes by device address, not by
    // position in the reply: for a region starting at address 1 the byte ignored is 3, while byte
    // 5, the fourth of the reply, is checked. At 5120 a byte near the start may instead equal a
    // later image byte: offset 1 normally holds 4 and passes with 13, the value of offset 4.
    const Case cases[] = {
        {"OneBytePerAddressAnyDifferenceFails", 1, 16, {{1, 0, 32}}, 3, 0x99, 0, false},
        {"TwoBytesPerAddressFourthByteIgnored", 2, 16, {{1, 0, 32}}, 7, 0x99, 0, true},
        {"TwoBytesPerAddressOtherByteFails", 2, 16, {{1, 0, 32}}, 6, 0x99, 0, false},
        // 29 addresses a reply: the second reply starts at odd address 29
        // (byte 58), whose second byte is the one the device lacks.
        {"ReplyAtAnOddAddressIgnoresTheMissingByte", 2, 58, {{1, 0, 64}}, 59, 0x99, 0, true},
        {"ReplyAtAnOddAddressChecksItsFourthByte", 2, 58, {{1, 0, 64}}, 61, 0x99, 0, false},
        {"RegionAtAnOddStartIgnoresTheMissingByte", 2, 16, {{1, 1, 32}}, 3, 0x99, 0, true},
        {"RegionAtAnOddStartChecksItsFourthByte", 2, 16, {{1, 1, 32}}, 5, 0x99, 0, false},
        {"RegionAt5120MayHoldALaterCopiedByte", 2, 16, {{1, 0, 16}, {1, 5120, 16}}, 10240 + 1, -1, 4, true},
        {"RegionAt5120NotAnEarlierCopiedByte", 2, 16, {{1, 0, 16}, {1, 5120, 16}}, 10240 + 2, -1, 1, false},
        {"RegionAt5120OnlyItsFirstSixBytes", 2, 16, {{1, 0, 16}, {1, 5120, 16}}, 10240 + 6, -1, 2, false},
        {"ElsewhereNoCopyIsTolerated", 2, 16, {{1, 0, 16}, {1, 5120, 16}}, 1, -1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadJob job;
        ProgrammedJob(job, c.family, c.packetDataSize, c.regions);
        // Image 1 is read only when value is -1, and the cases that use -1 all have two regions.
        const unsigned char value =
            c.value >= 0 ? static_cast<unsigned char>(c.value) : job.images[1].Bytes()[c.copyOf];
        // Were the new value equal to the old one, the case would change nothing and prove
        // nothing.
        ASSERT_NE((*memory)[c.byteAddress], value);
        (*memory)[c.byteAddress] = value;
        VerifyDevice(job);
        EXPECT_EQ(job.state, c.verified ? JobVerified : JobProgrammed);
        EXPECT_EQ(job.fault, c.verified ? JobFault::None : JobFault::VerifyMismatch);
    }
}

TEST_F(VerifyTest, RepliesThatDoNotFitOrDoNotAnswerFail) {
    struct Case {
        const char* name;
        std::function<void(BootReport&)> change;  // applied to the third reply
    };
    // The region starts at 0x10 and packets carry 8 bytes, so the third request asks for 0x20.
    // Address 0x10 in the last case lies inside the region but belongs to the first request: a
    // reply must match its own request, not just fall within the image.
    const Case cases[] = {
        {"CountBeyondTheDataField", [](BootReport& r) { r.bytes[kBootCountOffset] = 59; }},
        {"CountZero", [](BootReport& r) { r.bytes[kBootCountOffset] = 0; }},
        {"AddressBeforeTheRegion", [](BootReport& r) { PutLittleEndian32(&r.bytes[kBootAddressOffset], 0x0F); }},
        {"AddressBeyondTheImage", [](BootReport& r) { PutLittleEndian32(&r.bytes[kBootAddressOffset], 0x1000); }},
        {"AnotherRequestsAddress", [](BootReport& r) { PutLittleEndian32(&r.bytes[kBootAddressOffset], 0x10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadJob job;
        ProgrammedJob(job, 1, 8, {{1, 0x10, 64}});
        // A copy of the original script is needed because the next assignment replaces
        // device.script, and the wrapper still calls it for the unchanged replies.
        auto answer = device.script;
        int replies = 0;
        device.script = [&, answer](const BootReport& request) {
            auto reply = answer(request);
            // The counter stands last in the condition, so it advances only for read-backs that
            // were answered.
            if (reply && Command(request) == BootCmdReadBack && ++replies == 3) c.change(*reply);
            return reply;
        };
        VerifyDevice(job);
        EXPECT_EQ(job.state, JobProgrammed);
        EXPECT_EQ(job.fault, JobFault::VerifyBadReply);
        // A failed verification must not open the way to the reset.
        EXPECT_EQ(ResetDevice(job), 0);
    }
}

TEST_F(VerifyTest, FailedOpenFailsAndOutsideThePreconditionNothingIsSent) {
    DownloadJob job;
    ProgrammedJob(job, 1, 8, {{1, 0, 16}});
    // The verifier opens handles of its own. One further open is granted, which lets the first
    // succeed and the second fail.
    device.opensAllowed = device.OpenCount() + 1;  // the verifier's reader does not open
    VerifyDevice(job);
    EXPECT_EQ(job.state, JobProgrammed);
    EXPECT_EQ(job.fault, JobFault::VerifyOpenFailed);
    // Lifts the limit so that the second half can be stopped by the state alone.
    device.opensAllowed = -1;

    job.state = JobImageReady;
    const size_t before = device.Written().size();
    VerifyDevice(job);
    EXPECT_EQ(device.Written().size(), before);
    EXPECT_EQ(job.state, JobImageReady);
}

// --- ResetDevice ---

TEST_F(BootProtocolTest, ResetOnlyAVerifiedJob) {
    DownloadJob job;
    PrepareJob(job, 1, 8, {{1, 0, 16}});
    // A refused reset returns 0, leaves the state as it was and sends nothing, even when
    // programming has finished but was not verified.
    for (const int32_t state : {JobImageReady, JobProgrammed, JobIdle, JobFileChecked}) {
        job.state = state;
        EXPECT_EQ(ResetDevice(job), 0);
        EXPECT_EQ(job.state, state);
    }
    EXPECT_TRUE(device.Written().empty());
    job.state = JobVerified;
    EXPECT_EQ(ResetDevice(job), 1);
    // Success uses up the verified state, so the job cannot be reset a second time without going
    // through the steps again.
    EXPECT_EQ(job.state, JobIdle);
    ASSERT_EQ(device.Written().size(), 1u);
    EXPECT_EQ(ReportBytes(device.Written()[0]), CommandBytes(BootCmdReset));
}

}  // namespace
