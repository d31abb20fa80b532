// The firmware file read once: what a job maps is what was checked, however
// the file changes after the read; the read's refusals; records that give an
// address two values; and the bytes that no region of a device holds.
#include "firmware/checked_firmware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "hex_fixtures.h"
#include "support/sha256.h"

namespace {

const std::string kTextA = Data(0x0000, {0xA1, 0xA2, 0xA3, 0xA4}) + kEof;
const std::string kTextB = Data(0x0000, {0xB1, 0xB2, 0xB3, 0xB4}) + kEof;

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Maps the job's checked file into one region of `length` addresses at 0,
// one byte per address, as a device query would.
void MapIntoOneRegion(DownloadJob& job, uint32_t length = 4) {
    const RegionEntry region{1, 0, length};
    int32_t first = 0, second = 0;
    LoadRegionImages(job, &region, 1, 1, first, second);
}

Bytes Image(const DownloadJob& job, size_t region, size_t size) {
    return Bytes(job.images[region].Bytes(), job.images[region].Bytes() + size);
}

// --- read once ---

TEST(CheckedFirmwareTest, TheJobMapsTheBytesThatWereCheckedWhateverTheFileBecomesAfterwards) {
    struct Case {
        const char* name;
        void (*change)(const std::string& path);
    };
    const Case cases[] = {
        {"ReplacedByAnotherGoodFile", [](const std::string& path) { WriteFile(path, FileBytes(WriteTfwFile("b.tfw", kTextB))); }},
        {"ReplacedByRubbish", [](const std::string& path) { WriteFile(path, "not a firmware file"); }},
        {"Removed", [](const std::string& path) { std::filesystem::remove(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTfwFile("a.tfw", kTextA);
        const std::string bytesA = FileBytes(path);
        const std::shared_ptr<const CheckedFirmware> checked = ReadCheckedFirmware(path);
        ASSERT_TRUE(checked->Passed()) << DescribeFirmwareCheck(checked->check);
        c.change(path);

        DownloadJob job;
        ASSERT_EQ(UseCheckedFirmware(checked, job), 1);
        MapIntoOneRegion(job);
        ASSERT_EQ(job.state, JobImageReady) << DescribeJobFault(job.fault);
        EXPECT_EQ(Image(job, 0, 4), Bytes({0xA1, 0xA2, 0xA3, 0xA4}));
        EXPECT_EQ(checked->bytes, bytesA);
        EXPECT_EQ(checked->sha256, Sha256Hex(bytesA));
    }
}

// ParseFirmwareFile checks the file before the device is queried; the
// query's mapping must not read the path a second time.
TEST(CheckedFirmwareTest, AFileSwappedBetweenTheCheckAndTheQueryIsNotWhatIsMapped) {
    const std::string path = WriteTfwFile("swap.tfw", kTextA);
    DownloadJob job;
    ASSERT_EQ(ParseFirmwareFile(path.c_str(), job), 1);
    WriteFile(path, FileBytes(WriteTfwFile("b.tfw", kTextB)));
    MapIntoOneRegion(job);
    ASSERT_EQ(job.state, JobImageReady) << DescribeJobFault(job.fault);
    EXPECT_EQ(Image(job, 0, 4), Bytes({0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(job.firmware->sha256, Sha256Hex(FileBytes(WriteTfwFile("a-again.tfw", kTextA))));
}

TEST(CheckedFirmwareTest, AFailedCheckKeepsWhatItGotThatFar) {
    const std::string hex = TestFilePath("plain.hex");
    WriteFile(hex, kTextA);
    const std::string folder = TestFilePath("folder.tfw");
    std::filesystem::create_directories(folder);
    const std::string large = TestFilePath("large.tfw");
    WriteFile(large, "");
    std::filesystem::resize_file(large, kMaxFirmwareFileBytes + 1);
    struct Case {
        const char* name;
        std::string path;
        FirmwareFault fault;
        bool hasBytes;
        uint32_t line;
    };
    const Case cases[] = {
        {"Missing", TestFilePath("missing.tfw"), FirmwareFault::Missing, false, 0},
        {"AFolder", folder, FirmwareFault::CannotOpen, false, 0},
        {"LargerThanAnyContainer", large, FirmwareFault::TooLarge, false, 0},
        {"NotAContainer", hex, FirmwareFault::NotDecodable, true, 0},
        {"BadRecord", WriteTfwFile("bad.tfw", Data(0, {1}) + ":0100000001FF\r\n" + kEof), FirmwareFault::ChecksumMismatch,
         true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<const CheckedFirmware> firmware = ReadCheckedFirmware(c.path);
        EXPECT_FALSE(firmware->Passed());
        EXPECT_EQ(firmware->check.fault, c.fault) << DescribeFirmwareCheck(firmware->check);
        EXPECT_EQ(firmware->check.line, c.line);
        EXPECT_EQ(firmware->name, c.path);
        EXPECT_EQ(!firmware->bytes.empty(), c.hasBytes);
        EXPECT_EQ(!firmware->sha256.empty(), c.hasBytes);

        DownloadJob job;
        FirmwareCheck check;
        EXPECT_EQ(UseCheckedFirmware(firmware, job, &check), 0);
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(job.firmware, nullptr);
        EXPECT_EQ(job.state, JobIdle);
    }
}

// --- records that give one address two values ---

TEST(AddressConflictTest, FindsTheLowestAddressGivenTwoValues) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<AddressConflict> expected;
    };
    const Case cases[] = {
        {"DistinctAddresses", Data(0, {1, 2}) + Data(2, {3, 4}) + kEof, std::nullopt},
        {"TheSameValuesTwice", Data(0, {1, 2, 3}) + Data(1, {2, 3}) + kEof, std::nullopt},
        {"SameLowAddressInAnotherSegment", Data(0, {1}) + Upper(1) + Data(0, {2}) + kEof, std::nullopt},
        {"ARecordGivesAByteAnew", Data(0x10, {1, 2, 3, 4}) + Data(0x12, {3, 9}) + kEof,
         AddressConflict{0x13, 1, 2, 4, 9}},
        {"TheLaterLineHasTheLowerAddress", Data(0x20, {7}) + Data(0x1E, {5, 6, 8}) + kEof,
         AddressConflict{0x20, 1, 2, 7, 8}},
        {"ThroughTheUpperAddress", Upper(2) + Data(0x0004, {0x55}) + Upper(0) +
                                       Data(0x0000, {0}) + Upper(2) + Data(0x0003, {0x00, 0x66}) + kEof,
         AddressConflict{0x20004, 2, 6, 0x55, 0x66}},
        {"ThreeRecordsTheFirstTwoAgree", Data(0, {1}) + Data(0, {1}) + Data(0, {2}) + kEof,
         AddressConflict{0, 1, 3, 1, 2}},
        {"AfterTheEndOfFileRecordNothingCounts", Data(0, {1}) + kEof + Data(0, {2}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AddressConflict> found = FindAddressConflict(c.text.c_str());
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (!found) continue;
        EXPECT_EQ(found->address, c.expected->address);
        EXPECT_EQ(found->firstLine, c.expected->firstLine);
        EXPECT_EQ(found->secondLine, c.expected->secondLine);
        EXPECT_EQ(found->firstValue, c.expected->firstValue);
        EXPECT_EQ(found->secondValue, c.expected->secondValue);
    }
}

TEST(AddressConflictTest, AReadFileCarriesItsConflictAndStillPasses) {
    const std::string path = WriteTfwFile("twice.tfw", Data(0, {1, 2}) + Data(1, {3}) + kEof);
    const std::shared_ptr<const CheckedFirmware> firmware = ReadCheckedFirmware(path);
    ASSERT_TRUE(firmware->Passed());
    ASSERT_TRUE(firmware->conflict.has_value());
    EXPECT_EQ(DescribeAddressConflict(*firmware->conflict),
              "line 1 and line 2 give address 0x00000001 two values (0x02, then 0x03)");
}

// --- bytes no region holds ---

TEST(OutsideBytesTest, CountsTheDataBytesThatNoRegionHolds) {
    struct Case {
        const char* name;
        std::string text;
        int32_t bytesPerAddress;
        std::vector<RegionEntry> regions;
        uint64_t placed;
        uint64_t outside;
    };
    const Case cases[] = {
        {"AllInside", Data(0, {1, 2, 3, 4}) + kEof, 1, {{1, 0, 4}}, 4, 0},
        {"BeforeAndAfterTheRegion", Data(0, {1, 2, 3, 4, 5, 6}) + kEof, 1, {{1, 2, 2}}, 2, 4},
        // The spare address takes the byte, but the device is never given it.
        {"InTheSpareAddress", Data(0, {1, 2, 3}) + kEof, 1, {{1, 0, 2}}, 2, 1},
        {"BetweenTwoRegions", Data(0, {1, 2, 3, 4, 5, 6}) + kEof, 1, {{1, 0, 2}, {1, 4, 2}}, 4, 2},
        {"InAnotherSegment", Data(0, {1, 2}) + Upper(1) + Data(0, {3, 4, 5}) + kEof, 1, {{1, 0, 2}}, 2, 3},
        // Two bytes per address: region of 2 addresses holds byte addresses 8 to 11.
        {"TwoBytesPerAddress", Data(6, {1, 2, 3, 4, 5, 6, 7, 8}) + kEof, 2, {{1, 4, 2}}, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadJob job;
        ASSERT_EQ(UseCheckedFirmware(ReadCheckedFirmware(WriteTfwFile("outside.tfw", c.text)), job), 1);
        int32_t first = 0, second = 0;
        LoadRegionImages(job, c.regions.data(), static_cast<int32_t>(c.regions.size()), c.bytesPerAddress, first,
                         second);
        ASSERT_EQ(job.state, JobImageReady) << DescribeJobFault(job.fault);
        EXPECT_EQ(job.mapped.placedBytes, c.placed);
        EXPECT_EQ(job.mapped.outsideBytes, c.outside);
    }
}

TEST(OutsideBytesTest, TheWarningSaysHowManyWereNotWritten) {
    EXPECT_EQ(DescribeOutsideBytes(0), "");
    EXPECT_EQ(DescribeOutsideBytes(1), "1 byte of the file lies outside every region of the controller and was not written");
    EXPECT_EQ(DescribeOutsideBytes(4096),
              "4096 bytes of the file lie outside every region of the controller and were not written");
}

}  // namespace
