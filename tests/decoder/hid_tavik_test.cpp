// The decoding library's exported entry points, called as the tool calls
// them after loading the library from the program's folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "decoder/hid_tavik.h"
#include "decoder/tfw_container.h"
#include "os/executable_path.h"
#include "os/shared_library.h"

namespace {

// The tests load the decoding library at run time, look up its two entry points by name and call
// them on files written to the temporary folder. A caller first asks for the decoded size,
// allocates a buffer and then decodes into it; both calls answer 0 when they refuse. The size
// query also sets the limit for the decode that follows, so the order of calls matters.
class HidTavikTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string path = os::ExecutableFolder() + os::PathSeparator() + BRIMLO_DECODER_FILE_NAME;
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null pointer.
        ASSERT_TRUE(library.Load(path)) << library.Failure();
        // The cast checks nothing: the function types in the header must match what the library
        // exports.
        getDecodedSize = reinterpret_cast<tvXesGetDecodedSizeFunction>(library.FindSymbol(kGetDecodedSizeName));
        decode = reinterpret_cast<tvXesDecodeFunction>(library.FindSymbol(kDecodeName));
        ASSERT_NE(getDecodedSize, nullptr) << library.Failure();
        ASSERT_NE(decode, nullptr) << library.Failure();
    }

    std::string Write(const std::string& name, const std::string& bytes) {
        // The test's name is part of the path because several tests write a "good.tfw" and must
        // not overwrite each other's.
        const std::string path = testing::TempDir() + "brimlo_hid_tavik_" +
                                 testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string WriteTfw(const std::string& name, const std::string& text) {
        std::vector<unsigned char> file;
        // The fatal ASSERT macros need a function returning void, so a failed encoding is recorded
        // here and the test goes on.
        EXPECT_TRUE(tfw::EncodeTfw(text, file));
        return Write(name, std::string(file.begin(), file.end()));
    }

    os::SharedLibrary library;
    tvXesGetDecodedSizeFunction getDecodedSize = nullptr;
    tvXesDecodeFunction decode = nullptr;
};

TEST_F(HidTavikTest, SizeAndDecodeAgreeOnAGoodFile) {
    const std::string text = ":0400000001020304F2\r\n:00000001FF\r\n";
    const std::string path = WriteTfw("good.tfw", text);
    // The two records have 21 and 13 characters with their line ends, so the size is 34.
    const int32_t size = getDecodedSize(path.c_str(), 0);
    ASSERT_EQ(size, static_cast<int32_t>(text.size()));
    std::vector<char> buffer(static_cast<size_t>(size) + 1024, '\0');
    EXPECT_EQ(decode(path.c_str(), buffer.data(), 0), size);
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(size)), text);
    EXPECT_EQ(buffer[static_cast<size_t>(size)], '\0');  // nothing written past the text
}

TEST_F(HidTavikTest, BadCallsGiveZero) {
    const std::string good = WriteTfw("good.tfw", ":00000001FF\r\n");
    const std::string plain = Write("plain.hex", ":00000001FF\r\n");
    const std::string missing = testing::TempDir() + "brimlo_hid_tavik_no_such_file.tfw";
    std::vector<char> buffer(64);

    EXPECT_EQ(getDecodedSize(missing.c_str(), 0), 0);
    EXPECT_EQ(getDecodedSize(plain.c_str(), 0), 0);
    EXPECT_EQ(getDecodedSize(nullptr, 0), 0);
    // The last argument must be 0; with 1 even a good file gives 0.
    EXPECT_EQ(getDecodedSize(good.c_str(), 1), 0);

    // The same file is accepted with proper arguments, so the refusals of it come from the
    // argument that was changed.
    ASSERT_GT(getDecodedSize(good.c_str(), 0), 0);
    EXPECT_EQ(decode(good.c_str(), buffer.data(), 1), 0);
    EXPECT_EQ(decode(good.c_str(), nullptr, 0), 0);
    EXPECT_EQ(decode(missing.c_str(), buffer.data(), 0), 0);
    EXPECT_EQ(decode(plain.c_str(), buffer.data(), 0), 0);
}

// The size query trusts a header that fits the file's length; only the
// decode inflates, and it refuses what the header cannot show.
TEST_F(HidTavikTest, SizeQueryChecksTheHeaderAndDecodeTheStream) {
    const std::string text = ":0400000001020304F2\r\n:00000001FF\r\n";
    std::vector<unsigned char> encoded;
    ASSERT_TRUE(tfw::EncodeTfw(text, encoded));
    const std::string good(encoded.begin(), encoded.end());
    struct Case {
        const char* name;
        std::string bytes;
        int32_t size;  // what the size query answers
    };
    std::string wrongCrc = good;
    wrongCrc[tfw::kTextCrcOffset] ^= 0x01;
    std::string damagedStream = good;
    // Four bytes behind the header lies inside the compressed stream, so the header itself stays
    // intact.
    damagedStream[tfw::kHeaderSize + 4] ^= 0x40;
    std::string longerText = good;
    // The size is stored lowest byte first, so this turns 34 into 35 without a carry. The size
    // query repeats the 35; the decode finds only 34 characters and refuses.
    longerText[tfw::kTextSizeOffset] += 1;
    const Case cases[] = {
        {"wrong_crc", wrongCrc, static_cast<int32_t>(text.size())},
        {"damaged_stream", damagedStream, static_cast<int32_t>(text.size())},
        {"text_size_one_more", longerText, static_cast<int32_t>(text.size()) + 1},
        {"byte_after_stream", good + '\0', 0},
        {"stream_cut", good.substr(0, good.size() - 1), 0},
        {"header_cut", good.substr(0, tfw::kHeaderSize - 1), 0},
    };
    for (const Case& c : cases) {
        const std::string path = Write(std::string(c.name) + ".tfw", c.bytes);
        EXPECT_EQ(getDecodedSize(path.c_str(), 0), c.size) << c.name;
        // Sized from the real text with 1024 to spare, which also covers the 35 that one case
        // reports.
        std::vector<char> buffer(text.size() + 1024);
        EXPECT_EQ(decode(path.c_str(), buffer.data(), 0), 0) << c.name;
    }
}

// The caller's buffer is as large as the size it was told; a file that grew
// after the size query must not be written into it.
TEST_F(HidTavikTest, DecodeWritesNoMoreThanTheReportedSize) {
    const std::string small = WriteTfw("small.tfw", ":00000001FF\r\n");
    const std::string large = WriteTfw("large.tfw", std::string(5000, 'x'));
    // 13 is the length of the small text. Filling with '#' makes a write anywhere in the buffer
    // visible.
    std::vector<char> buffer(13 + 1024, '#');
    ASSERT_EQ(getDecodedSize(small.c_str(), 0), 13);
    EXPECT_EQ(decode(large.c_str(), buffer.data(), 0), 0);
    EXPECT_EQ(buffer, std::vector<char>(13 + 1024, '#'));

    // This raises the limit to 5000 although the buffer holds 1037 bytes, so only the small file
    // may be decoded into it next.
    EXPECT_EQ(getDecodedSize(large.c_str(), 0), 5000);
    EXPECT_EQ(decode(small.c_str(), buffer.data(), 0), 13);  // a smaller text fits
}

}  // namespace
