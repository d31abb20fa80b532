// The text files of minisign: a public key file and a signature file, read
// into their parts. Nothing here checks a signature (ed25519_check.h does);
// this only says whether the text has the shape minisign writes, and names
// what is wrong when it has not.
//
// A public key file:
//     untrusted comment: <any text>
//     <base64 of: "Ed", key id (8 bytes), Ed25519 public key (32 bytes)>
//
// A signature file, as `minisign -S` writes it by default:
//     untrusted comment: <any text>
//     <base64 of: algorithm (2 bytes), key id (8 bytes), signature (64 bytes)>
//     trusted comment: <text>
//     <base64 of: global signature (64 bytes)>
// The algorithm "ED" signs the BLAKE2b-512 digest of the file; the legacy
// "Ed" signs the file itself and is refused. The global signature signs the
// file's signature followed by the trusted comment's text, so the comment
// cannot be changed without the key.
//
// Lines end in LF or CRLF; empty lines after the last are allowed, nothing
// else is. The key id is shown as minisign shows it: the 8 bytes as a
// little-endian number in 16 uppercase hexadecimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using KeyId = std::array<uint8_t, 8>;
using PublicKeyBytes = std::array<uint8_t, 32>;
using SignatureBytes = std::array<uint8_t, 64>;

// The largest signature file read; a longer one is refused, never cut.
constexpr size_t kMaxSignatureFileBytes = 4096;
// The largest public key file read.
constexpr size_t kMaxPublicKeyFileBytes = 4096;

struct MinisignPublicKey {
    KeyId id{};
    PublicKeyBytes key{};
};

struct MinisignSignature {
    KeyId keyId{};
    SignatureBytes signature{};        // over the file's BLAKE2b-512 digest
    std::string trustedComment;        // the text after "trusted comment: "
    SignatureBytes globalSignature{};  // over signature || trustedComment
};

// Reads a public key file. False with `error` saying what is wrong ("not a
// minisign public key: ...").
bool ParseMinisignPublicKey(std::string_view text, MinisignPublicKey& key, std::string& error);

// Reads a signature file. False with `error` saying what is wrong: larger
// than kMaxSignatureFileBytes, a missing or misspelt line, bad base64, a
// wrong length, the legacy or an unknown algorithm.
bool ParseMinisignSignature(std::string_view text, MinisignSignature& signature, std::string& error);

// The key id in minisign's spelling: "E7620F1842B4E81F".
std::string KeyIdText(const KeyId& id);

// Reads a key id in that spelling, letter case ignored. False when the text
// is not 16 hexadecimal digits.
bool ParseKeyIdText(std::string_view text, KeyId& id);
