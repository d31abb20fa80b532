// SHA-256 against the published test vectors and against messages whose
// padding falls on either side of a block's end, whole and in pieces.
#include "support/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
    const char* name;
    std::string message;
    const char* digest;
};

const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two_blocks_448_bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896_bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    // The length fits behind the one bit in the same block (55 bytes), or
    // needs a block of its own (56, 63, 64 bytes).
    {"55_bytes", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"56_bytes", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"63_bytes", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {"64_bytes", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"119_bytes", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
};

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha256Vectors, WholeAndInEveryTwoPieces) {
    const Vector& v = GetParam();
    EXPECT_EQ(Sha256Hex(v.message), v.digest);
    for (size_t cut = 0; cut <= v.message.size(); ++cut) {
        Sha256 sha;
        sha.Update(std::string_view(v.message).substr(0, cut));
        sha.Update(std::string_view(v.message).substr(cut));
        EXPECT_EQ(DigestHex(sha.Finish()), v.digest) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Published, Sha256Vectors, ::testing::ValuesIn(kVectors),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Sha256, MillionAsInOddPiecesThenStartsOver) {
    const std::string as(1000, 'a');
    Sha256 sha;
    size_t given = 0;
    // Pieces of 1, 3, 5 ... 127 bytes, round and round, so that they fall
    // across block ends at every offset.
    for (size_t piece = 1; given < 1000000; piece = piece % 127 + 2) {
        const size_t take = std::min(piece, 1000000 - given);
        sha.Update(std::string_view(as).substr(0, take));
        given += take;
    }
    EXPECT_EQ(DigestHex(sha.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    sha.Update("abc");
    EXPECT_EQ(DigestHex(sha.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
        << "Finish starts over";
}

}  // namespace
