// Whether a firmware file may be written, as far as its signature decides.
// The caller has read the firmware file once into memory (these bytes are
// the ones that will be programmed), has its signature file's bytes or knows
// there is none, and has loaded the key ring (key_ring.h) once for the run.
//
// The rules, when the ring knows at least one key (revoked keys count):
// - a signature file that is there is checked (signature_check.h); any
//   failure refuses the file, whatever allowUnsigned says: a bad, unknown-key,
//   revoked, non-canonical, malformed or unreadable signature;
// - a good signature's fields must match the file's own name, and, when the
//   controller is given, its model and (unless allowDowngrade) not be older
//   than its current version (signed_fields.h). A signed model is never
//   overridden: no flag here lets a file signed for another model through;
// - a file without a signature is refused, except a Local file when
//   allowUnsigned is set (from --allow-unsigned, or AllowUnsignedLocalFiles=1
//   in the machine-wide settings: the caller decides which). An Internet
//   file without a signature is always refused.
// When the ring knows no key at all, every file is accepted as before,
// signed or not, with the standing NoTrustedKey and the line "not signed: no
// trusted key" (a signature that is there cannot be checked without a key,
// so it is not read).
//
// What to show: `line` is one line for the command line or a log.
// - Signed: "signature: good, key E7620F1842B4E81F (model 15, version R124)";
//   show it once for the file, in the dialog too.
// - UnsignedAllowed: "not signed: allowed for local files".
// - NoTrustedKey: "not signed: no trusted key"; the command line shows it as
//   a warning, the dialog shows nothing.
// - Refused: a sentence saying why ("refused: ..."), to show as the failure.
//
// A caller, once per file:
//     KeyRing ring;                                  // once per run
//     if (!LoadKeyRing(sources, ring, error)) ...    // print ring.warnings too
//     const SignatureFile signature = ReadSignatureBeside(firmwarePath);
//     SignatureRequest request;
//     request.fileBytes = bytes;                     // the bytes read once
//     request.fileName = "ABC_15_X_R124.tfw";        // the path's last part
//     request.signature = &signature;
//     request.ring = &ring;
//     request.allowUnsigned = ...;
//     request.allowDowngrade = ...;
//     request.controller = ControllerFacts{model, versionText};
//     const SignatureVerdict verdict = JudgeSignature(request);
//     if (!verdict.Accepted()) fail with verdict.line; else show verdict.line
// where `model` is GetDeviceModelAndVersion's model for the product text
// (internet/firmware_choice.h, any kind of device) and `versionText` the
// version text as the controller reports it ("R105"). A file from the
// internet source sets origin = FileOrigin::Internet and the signature
// from SignatureFromBytes; that its signed model and version equal those of
// its server name is the internet source's own check, on verdict.fields.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "trust/key_ring.h"
#include "trust/signature_check.h"
#include "trust/signed_fields.h"

enum class FileOrigin : uint8_t {
    Local,     // a file the operator named
    Internet,  // a file the internet source downloaded
};

// The signature file beside the firmware file (NAME.tfw.minisig), as found.
struct SignatureFile {
    bool present = false;     // something stands at that name
    std::string bytes;        // its bytes, when read
    std::string unreadable;   // when present but not read: why ("not a regular file", "too large")
};

// Reads PATH.minisig for the firmware file at `firmwarePath`: a regular file
// of at most kMaxSignatureFileBytes, read without blocking (a FIFO there is
// refused at once). A larger file is `present` and `unreadable`.
SignatureFile ReadSignatureBeside(const std::string& firmwarePath);

// Signature bytes from elsewhere (the internet source's download).
SignatureFile SignatureFromBytes(std::string bytes);

struct SignatureRequest {
    std::span<const uint8_t> fileBytes;  // the firmware file's bytes, as they will be written
    std::string_view fileName;           // its own name, without the folder
    const SignatureFile* signature = nullptr;  // null: none (same as !present)
    const KeyRing* ring = nullptr;       // null: no keys known
    FileOrigin origin = FileOrigin::Local;
    bool allowUnsigned = false;          // a Local file without a signature may go through
    bool allowDowngrade = false;         // a signed version older than the controller's may go through
    std::optional<ControllerFacts> controller;  // none: no controller to match (`brimlo-cli check`)
};

enum class SignatureStanding : uint8_t {
    Signed,           // a good signature of a trusted key, fields matching
    UnsignedAllowed,  // no signature, a Local file, allowUnsigned
    NoTrustedKey,     // no key known: the file goes through as before
    Refused,          // must not be written
};

struct SignatureVerdict {
    SignatureStanding standing = SignatureStanding::Refused;
    std::string line;  // see above

    // For Signed (and for a Refused file whose signature was good but whose
    // fields did not match): the key and what it signed.
    std::string keyId;      // "E7620F1842B4E81F"
    std::string keySource;  // where the key came from: a file or the built-in file's name
    std::optional<SignedFields> fields;

    // The signature check itself, when a signature was checked (for `check`
    // and for messages that want the detail).
    std::optional<SignatureStatus> status;

    bool Accepted() const { return standing != SignatureStanding::Refused; }
};

// Applies the rules above. Never fails otherwise: every outcome is a verdict.
SignatureVerdict JudgeSignature(const SignatureRequest& request);
