// ParseFirmwareFile over real .tfw files decoded by the decoding library
// beside the test program.
#include "firmware/firmware_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "firmware/download_job.h"
#include "hex_fixtures.h"

namespace {

// Follows ParseFirmwareFile from a file on disk to the job: success stores the path and moves the
// state to JobFileChecked, failure leaves both as they were, and a job with prepared region images
// also gets them filled. The tests share this text, which holds bytes 1 to 8 at address 0 and a 9
// at 0x10010, the upper half 1 giving 0x10000.
const std::string kGoodText = Data(0x0000, {1, 2, 3, 4, 5, 6, 7, 8}) + Upper(1) + Data(0x0010, {9}) + kEof;

// `path` lengthened to `length` characters by "./" folders and, for an odd
// difference, one doubled separator; it still names the same file.
std::string PaddedPath(const std::string& path, size_t length) {
    // The path must contain a separator, since the result indexes the character found here.
    const size_t slash = path.find_last_of("/\\");
    const char separator = path[slash];
    // Going from 100 to 255 characters takes 77 pairs (154) and one extra separator. A path
    // already long enough comes back unchanged.
    std::string padding;
    while (path.size() + padding.size() + 2 <= length) padding += std::string(".") + separator;
    if (path.size() + padding.size() < length) padding += separator;
    return path.substr(0, slash + 1) + padding + path.substr(slash + 1);
}

TEST(ParseFirmwareFileTest, GoodFileMarksTheJobChecked) {
    const std::string path = WriteTfwFile("good.tfw", kGoodText);
    DownloadJob job;
    FirmwareCheck check;
    EXPECT_EQ(ParseFirmwareFile(path.c_str(), job, &check), 1) << DescribeFirmwareCheck(check);
    EXPECT_EQ(check.fault, FirmwareFault::None);
    EXPECT_EQ(job.firmwarePath, path);
    EXPECT_EQ(job.state, JobFileChecked);
}

TEST(ParseFirmwareFileTest, FailuresLeaveThePathAndStateAlone) {
    struct Case {
        const char* name;
        std::string path;
        FirmwareFault fault;
        uint32_t line;
    };
    const std::string plainHex = TestFilePath("plain.hex");
    WriteFile(plainHex, kGoodText);
    const Case cases[] = {
        {"MissingFile", TestFilePath("missing.tfw"), FirmwareFault::Missing, 0},
        {"NotAFirmwareFile", plainHex, FirmwareFault::NotDecodable, 0},
        {"BadRecord", WriteTfwFile("bad.tfw", Data(0, {1}) + ":0100000001FF\r\n" + kEof),
         FirmwareFault::ChecksumMismatch, 2},
        {"NoEndOfFile", WriteTfwFile("open.tfw", Data(0, {1})), FirmwareFault::NoEndOfFile, 1},
        {"PathLongerThanTheJobHolds", PaddedPath(WriteTfwFile("long.tfw", kGoodText), 256),
         FirmwareFault::PathTooLong, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadJob job;
        // Known values set beforehand, so that a partial update by a failing parse would show.
        std::strcpy(job.firmwarePath, "earlier.tfw");
        job.state = JobIdle;
        FirmwareCheck check;
        EXPECT_EQ(ParseFirmwareFile(c.path.c_str(), job, &check), 0);
        EXPECT_EQ(check.fault, c.fault) << DescribeFirmwareCheck(check);
        EXPECT_EQ(check.line, c.line);
        EXPECT_STREQ(job.firmwarePath, "earlier.tfw");
        EXPECT_EQ(job.state, JobIdle);
    }
}

TEST(ParseFirmwareFileTest, PathOfExactlyTheJobsLengthIsKept) {
    const std::string path = PaddedPath(WriteTfwFile("fits.tfw", kGoodText), 255);
    // Guards the boundary itself: a test folder with too long a path would leave nothing to pad.
    ASSERT_EQ(path.size(), 255u);
    DownloadJob job;
    EXPECT_EQ(ParseFirmwareFile(path.c_str(), job), 1);
    EXPECT_EQ(job.firmwarePath, path);
}

TEST(ParseFirmwareFileTest, MappingPassFillsTheImages) {
    const std::string path = WriteTfwFile("map.tfw", kGoodText);
    DownloadJob job;
    job.bytesPerAddress = 1;
    job.regionCount = 2;
    job.regions[0] = {1, 0, 8};
    job.regions[1] = {1, 0x10010, 2};
    ASSERT_EQ(PrepareRegionImages(job), 1);
    // Set back so that JobFileChecked below can only come from the parse.
    job.state = JobIdle;

    EXPECT_EQ(ParseFirmwareFile(path.c_str(), job), 1);
    EXPECT_EQ(job.state, JobFileChecked);
    EXPECT_EQ(Bytes(job.images[0].Bytes(), job.images[0].Bytes() + 8), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    // The file has no byte for 0x10011, so the second byte keeps the fill value 0xFF.
    EXPECT_EQ(Bytes(job.images[1].Bytes(), job.images[1].Bytes() + 2), Bytes({9, 0xFF}));
}

}  // namespace
