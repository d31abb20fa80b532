// SHA-256 (FIPS 180-4): the digest that names a firmware file in the update
// history, so that anyone can check with sha256sum which file was written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A digest taken over bytes given in any number of pieces; the pieces' sizes
// do not change the result.
class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    Sha256();

    void Update(std::string_view bytes);

    // The digest of everything given since the start; the object then starts
    // over, empty.
    Digest Finish();

private:
    void Restart();
    void Compress(const uint8_t* block);

    std::array<uint32_t, 8> state_{};
    std::array<uint8_t, 64> block_{};
    size_t blockUsed_ = 0;
    uint64_t totalBytes_ = 0;
};

// The digest as 64 lowercase hexadecimal digits.
std::string DigestHex(const Sha256::Digest& digest);

// The digest of `bytes`, as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
