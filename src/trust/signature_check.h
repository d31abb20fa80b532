// Checks a minisign signature file against a firmware file's bytes and the
// trusted keys, in this order: the signature file's shape (size, lines,
// base64, the prehashed algorithm), both signature values canonical (S below
// L), the key id known and not revoked, the signature over the file's
// BLAKE2b-512 digest, the global signature over the signature and the
// trusted comment, and last the Brimlo fields of the comment. The first step
// that fails names the result; nothing after it is looked at.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "trust/key_ring.h"
#include "trust/signed_fields.h"

enum class SignatureStatus : uint8_t {
    Good,          // signed by a trusted key; `fields` holds the signed fields
    Malformed,     // not a signature file minisign writes, or the legacy algorithm
    NonCanonical,  // a signature value with S not below L
    UnknownKey,    // no trusted key has the signature's key id
    RevokedKey,    // the key is trusted but revoked
    BadSignature,  // the file's bytes are not what the key signed
    BadComment,    // the trusted comment is not what the key signed
    NotBound,      // the comment lacks or garbles the Brimlo fields
    Unavailable,   // libgcrypt could not be used
};

struct SignatureCheck {
    SignatureStatus status = SignatureStatus::Malformed;
    KeyId keyId{};            // as the signature file gives it (when it could be read)
    const TrustedKey* key = nullptr;  // the ring's key, for Good
    std::string trustedComment;       // as signed, for Good and NotBound
    SignedFields fields;              // for Good
    std::string problem;              // what failed, for a message; empty for Good
};

// Checks `signatureText` (the bytes of NAME.tfw.minisig) over `fileBytes`
// with the keys of `ring`. The ring must outlive the result (`key` points
// into it).
SignatureCheck CheckSignature(std::span<const uint8_t> fileBytes, std::string_view signatureText,
                              const KeyRing& ring);
