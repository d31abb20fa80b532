// The two checks of a minisign signature, done by libgcrypt: the BLAKE2b-512
// digest of the signed bytes and Ed25519 verification. One rule libgcrypt
// leaves out is added here: a signature whose scalar S is not below the group
// order L is refused, so each signed message has one valid signature value
// and a signature cannot be changed into another that still verifies.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "trust/minisign_file.h"

using Blake2b512Digest = std::array<uint8_t, 64>;

// The BLAKE2b-512 digest of `bytes`. False, with `error` set, only when
// libgcrypt cannot be started or lacks the algorithm.
bool TakeBlake2b512(std::span<const uint8_t> bytes, Blake2b512Digest& digest, std::string& error);

// Whether the scalar S of `signature` (its last 32 bytes, little-endian) is
// below the group order L.
bool HasCanonicalScalar(const SignatureBytes& signature);

enum class Ed25519Result : uint8_t {
    Valid,         // the signature is `key`'s over `message`
    Invalid,       // it is not (or the key is not a valid point)
    NonCanonical,  // S is not below L; not handed to libgcrypt
    Unavailable,   // libgcrypt could not be started; `error` says why
};

// Verifies an Ed25519 signature (RFC 8032, the pure variant) over `message`.
Ed25519Result VerifyEd25519(const PublicKeyBytes& key, std::span<const uint8_t> message,
                            const SignatureBytes& signature, std::string& error);
