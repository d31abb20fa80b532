// The .tfw container: round trips, and every cut, damaged or foreign file
// refused.
#include "decoder/tfw_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using File = std::vector<unsigned char>;

// The tests hand whole files in memory to tfw::DecodeTfw, which answers the size of the text, or 0
// for a file it refuses. Zero can serve as the refusal because an empty text cannot be encoded.
// Most bad files are made from a good one by cutting it, flipping a bit or overwriting a header
// field, so that one thing is wrong at a time. Decoding runs both with an output buffer and,
// through CheckOnly, without one.
File Encode(const std::string& text) {
    File file;
    EXPECT_TRUE(tfw::EncodeTfw(text, file));
    return file;
}

// Without a buffer the file is still checked in full, and the answer is the size that a buffer
// would need.
uint32_t CheckOnly(const File& file) { return tfw::DecodeTfw(file.data(), file.size(), nullptr, 0); }

// Adds whole lines of 45 characters until the size is reached, so the text can be longer than
// asked: 500 gives 12 lines, 540 characters. The fixed seed gives the same text on each run. The
// lines only look like hex records; their checksums are random digits.
std::string RandomHexLikeText(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    static const char alphabet[] = "0123456789ABCDEF";
    std::string text;
    while (text.size() < size) {
        text += ':';
        for (int i = 0; i < 42; ++i) text += alphabet[random() % 16];
        text += "\r\n";
    }
    return text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TfwContainerTest, RoundTripGivesTheTextBack) {
    // Random bytes, zeros among them, show that the container does not depend on its content being
    // text.
    std::string binary(4096, '\0');
    std::mt19937 random(7);
    for (char& c : binary) c = static_cast<char>(random());
    const std::string texts[] = {":00000001FF\r\n", RandomHexLikeText(300000, 1), binary};
    for (const std::string& text : texts) {
        const File file = Encode(text);
        ASSERT_EQ(CheckOnly(file), text.size());
        std::string decoded(text.size(), '\0');
        ASSERT_EQ(tfw::DecodeTfw(file.data(), file.size(), decoded.data(), decoded.size()), text.size());
        EXPECT_TRUE(decoded == text);
    }
}

TEST(TfwContainerTest, EncodeRefusesEmptyAndOversizedTexts) {
    File file;
    EXPECT_FALSE(tfw::EncodeTfw("", file));
    EXPECT_FALSE(tfw::EncodeTfw(std::string(tfw::kMaxTextSize + 1, 'x'), file));
    // Neither refusal may leave anything in the output.
    EXPECT_TRUE(file.empty());
}

TEST(TfwContainerTest, EveryCutIsRefused) {
    const File file = Encode(RandomHexLikeText(2000, 2));
    // Passing a smaller size cuts the file without copying it. The loop stops one short of the
    // full size, which is the one length that is valid.
    for (size_t size = 0; size < file.size(); ++size) {
        EXPECT_EQ(tfw::DecodeTfw(file.data(), size, nullptr, 0), 0u) << "cut at " << size;
    }
}

TEST(TfwContainerTest, EveryDamagedByteIsRefused) {
    const std::string text = RandomHexLikeText(2000, 3);
    const File good = Encode(text);
    std::string output(text.size(), '\0');
    for (size_t at = 0; at < good.size(); ++at) {
        // The lowest bit of every byte is in use: deflate packs its bits from
        // the lowest up, so even the stream's last byte uses it.
        File damaged = good;
        damaged[at] ^= 0x01;
        // Damage must be found without a buffer as well, so a caller can rely on the check before
        // it allocates.
        EXPECT_EQ(CheckOnly(damaged), 0u) << "byte " << at;
        EXPECT_EQ(tfw::DecodeTfw(damaged.data(), damaged.size(), output.data(), output.size()), 0u) << "byte " << at;
    }
}

TEST(TfwContainerTest, ForeignAndMalformedFilesAreRefused) {
    const std::string text = ":00000001FF\r\n";
    const File good = Encode(text);
    // Gives a copy of the good file with some bytes replaced from the offset on. The copy does not
    // grow, so offset and bytes must lie within the file.
    auto with = [&good](size_t offset, std::initializer_list<unsigned char> bytes) {
        File file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
        return file;
    };
    File trailing = good;
    trailing.push_back(0);
    const File hexText(text.begin(), text.end());
    const File gzip = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 0x03, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const File png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R',
                      0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    struct Case {
        const char* name;
        File file;
    } cases[] = {
        {"Empty", {}},
        {"HeaderOnly", File(good.begin(), good.begin() + tfw::kHeaderSize)},
        {"PlainHexText", hexText},
        {"Gzip", gzip},
        {"Png", png},
        {"LaterVersion", with(tfw::kVersionOffset, {2, 0})},
        {"UnknownFlags", with(tfw::kFlagsOffset, {1, 0})},
        {"ZeroTextSize", with(tfw::kTextSizeOffset, {0, 0, 0, 0})},
        {"TextSizeAboveTheLimit", with(tfw::kTextSizeOffset, {1, 0, 0, 4})},
        {"TrailingByte", trailing},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckOnly(c.file), 0u) << c.name;
}

TEST(TfwContainerTest, TooSmallABufferIsRefusedBeforeWriting) {
    const std::string text = RandomHexLikeText(500, 4);
    const File file = Encode(text);
    // One byte short: 539 for a text of 540. The '#' must all survive, so the size is compared
    // before anything is unpacked into the buffer.
    std::string output(text.size() - 1, '#');
    EXPECT_EQ(tfw::DecodeTfw(file.data(), file.size(), output.data(), output.size()), 0u);
    EXPECT_EQ(output, std::string(text.size() - 1, '#'));
}

// A file packed by an earlier build must keep decoding to the same text.
TEST(TfwContainerTest, KeptDemoFileDecodesToItsSource) {
    const std::string kept = ReadText(BRIMLO_TEST_DATA_DIR "/demo-family2.tfw");
    std::string source = ReadText(BRIMLO_TEST_DATA_DIR "/demo-family2.hex");
    // ReadText gives an empty string for a file it cannot open, so a missing test file stops the
    // test here.
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(source.empty());
    std::string expected;
    for (char c : source) {
        // The packed text has "\r\n" line ends and the source on disk has "\n". The source must
        // keep its bare "\n": a "\r\n" there would become "\r\r\n" and the comparison would fail.
        if (c == '\n') expected += '\r';
        expected += c;
    }
    const File file(kept.begin(), kept.end());
    std::string decoded(expected.size(), '\0');
    ASSERT_EQ(tfw::DecodeTfw(file.data(), file.size(), decoded.data(), decoded.size()), expected.size());
    EXPECT_EQ(decoded, expected);
}

}  // namespace
