// Intel HEX output: record layout, 64 KiB boundaries and the address limit.
#include "firmware/intel_hex_writer.h"

#include <gtest/gtest.h>

#include "firmware/download_job.h"
#include "firmware/hex_parser.h"
#include "hex_fixtures.h"

namespace {

// Checks the text that IntelHexWriter collects through Add and returns from Finish, against
// records built by the fixtures and by parsing it back into a region image.
TEST(IntelHexWriterTest, SplitsRecordsAtSixteenBytesAndAtSixtyFourKiB) {
    Bytes bytes(20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
    IntelHexWriter writer;
    ASSERT_TRUE(writer.Add(0xFFF8, bytes.data(), bytes.size()));
    ASSERT_TRUE(writer.Add(0x0020, bytes.data(), 1));  // back below 64 KiB
    // From 0xFFF8 only 8 bytes fit below 0x10000, so the 20 bytes split into 8 and 12. Going back
    // to 0x0020 needs a new upper-address record of 0.
    const std::string expected =
        Data(0xFFF8, Bytes(bytes.begin(), bytes.begin() + 8)) + Upper(1) +
        Data(0x0000, Bytes(bytes.begin() + 8, bytes.end())) + Upper(0) + Data(0x0020, {0}) + kEof;
    EXPECT_EQ(writer.Finish(), expected);
}

TEST(IntelHexWriterTest, RefusesBytesBeyondTheAddressRange) {
    const Bytes bytes(16, 0xAB);
    IntelHexWriter writer;
    EXPECT_TRUE(writer.Add(0xFFFFFFF0, bytes.data(), 16));
    // Sixteen bytes from 0xFFFFFFF0 end exactly at the last 32-bit address; one address higher,
    // the last byte would not fit. The refused call must add nothing to the output.
    EXPECT_FALSE(writer.Add(0xFFFFFFF1, bytes.data(), 16));
    EXPECT_EQ(writer.Finish(), Upper(0xFFFF) + Data(0xFFF0, bytes) + kEof);
}

TEST(IntelHexWriterTest, OutputMapsBackToTheSameBytes) {
    Bytes bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    IntelHexWriter writer;
    // The range crosses 0x20000 after 128 bytes, so the parser must follow a change of upper
    // address.
    ASSERT_TRUE(writer.Add(0x1FF80, bytes.data(), bytes.size()));
    const std::string text = writer.Finish();

    DownloadJob job;
    job.bytesPerAddress = 1;
    job.regionCount = 1;
    job.regions[0] = {1, 0x1FF80, 300};
    ASSERT_EQ(PrepareRegionImages(job), 1);
    ASSERT_EQ(ParseHexText(text.c_str(), job), 1);
    EXPECT_EQ(Bytes(job.images[0].Bytes(), job.images[0].Bytes() + 300), bytes);
}

}  // namespace
