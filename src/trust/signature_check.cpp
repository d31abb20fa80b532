// The steps of checking one minisign signature.
#include "trust/signature_check.h"

#include <optional>
#include <vector>

#include "trust/ed25519_check.h"
#include "trust/minisign_file.h"

namespace {

SignatureCheck Failure(SignatureStatus status, std::string problem, SignatureCheck check = {}) {
    check.status = status;
    check.problem = std::move(problem);
    check.key = nullptr;
    return check;
}

// The global signature's message: the file's signature, then the comment.
std::vector<uint8_t> GlobalMessage(const MinisignSignature& signature) {
    std::vector<uint8_t> message(signature.signature.begin(), signature.signature.end());
    message.insert(message.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    return message;
}

// Verifies with `key` the signature of the file's BLAKE2b-512 digest, then
// the global signature over that signature and the trusted comment. None
// when both hold; otherwise the failure, built on `check`.
std::optional<SignatureCheck> VerifySignatures(const TrustedKey& key, std::span<const uint8_t> fileBytes,
                                               const MinisignSignature& signature, const std::string& id,
                                               const SignatureCheck& check) {
    std::string problem;
    Blake2b512Digest digest{};
    if (!TakeBlake2b512(fileBytes, digest, problem)) return Failure(SignatureStatus::Unavailable, problem, check);
    switch (VerifyEd25519(key.key.key, digest, signature.signature, problem)) {
        case Ed25519Result::Valid: break;
        case Ed25519Result::Unavailable: return Failure(SignatureStatus::Unavailable, problem, check);
        case Ed25519Result::NonCanonical:
        case Ed25519Result::Invalid:
            return Failure(SignatureStatus::BadSignature,
                           "the file's bytes do not match its signature by key " + id + " (changed after signing?)",
                           check);
    }
    const std::vector<uint8_t> message = GlobalMessage(signature);
    switch (VerifyEd25519(key.key.key, message, signature.globalSignature, problem)) {
        case Ed25519Result::Valid: break;
        case Ed25519Result::Unavailable: return Failure(SignatureStatus::Unavailable, problem, check);
        case Ed25519Result::NonCanonical:
        case Ed25519Result::Invalid:
            return Failure(SignatureStatus::BadComment,
                           "the signed comment does not match its signature by key " + id + " (edited?)", check);
    }
    return std::nullopt;
}

}  // namespace

SignatureCheck CheckSignature(std::span<const uint8_t> fileBytes, std::string_view signatureText,
                              const KeyRing& ring) {
    MinisignSignature signature;
    std::string problem;
    if (!ParseMinisignSignature(signatureText, signature, problem))
        return Failure(SignatureStatus::Malformed, problem);

    SignatureCheck check;
    check.keyId = signature.keyId;
    const std::string id = KeyIdText(signature.keyId);
    if (!HasCanonicalScalar(signature.signature) || !HasCanonicalScalar(signature.globalSignature))
        return Failure(SignatureStatus::NonCanonical, "non-canonical signature value (S not below the group order)",
                       check);
    const TrustedKey* const key = ring.Find(signature.keyId);
    if (key == nullptr) return Failure(SignatureStatus::UnknownKey, "signed by key " + id + ", which is not trusted", check);
    if (key->revoked) return Failure(SignatureStatus::RevokedKey, "signed by key " + id + ", which is revoked", check);
    if (std::optional<SignatureCheck> failed = VerifySignatures(*key, fileBytes, signature, id, check))
        return std::move(*failed);

    check.trustedComment = signature.trustedComment;
    if (!ReadSignedFields(signature.trustedComment, check.fields, problem))
        return Failure(SignatureStatus::NotBound, problem, check);
    check.status = SignatureStatus::Good;
    check.key = key;
    return check;
}
