// The signature rules for one firmware file.
#include "trust/signature_policy.h"

#include "os/protected_file.h"
#include "trust/minisign_file.h"

namespace {

constexpr const char* kNoTrustedKeyLine = "not signed: no trusted key";
constexpr const char* kUnsignedAllowedLine = "not signed: allowed for local files";

SignatureVerdict Refuse(std::string why, SignatureVerdict verdict = {}) {
    verdict.standing = SignatureStanding::Refused;
    verdict.line = "refused: " + why;
    return verdict;
}

SignatureVerdict JudgeUnsigned(const SignatureRequest& request) {
    if (request.origin == FileOrigin::Internet)
        return Refuse(std::string(request.fileName) + " from the internet is not signed; only signed files are "
                      "written from there");
    if (!request.allowUnsigned)
        return Refuse(std::string(request.fileName) + " is not signed (no " + std::string(request.fileName) +
                      ".minisig beside it) and trusted keys are set up; allow unsigned local files with "
                      "--allow-unsigned or AllowUnsignedLocalFiles=1");
    SignatureVerdict verdict;
    verdict.standing = SignatureStanding::UnsignedAllowed;
    verdict.line = kUnsignedAllowedLine;
    return verdict;
}

SignatureVerdict JudgeSigned(const SignatureRequest& request, const std::string& text) {
    const SignatureCheck check = CheckSignature(request.fileBytes, text, *request.ring);
    SignatureVerdict verdict;
    verdict.status = check.status;
    if (check.status != SignatureStatus::Malformed) verdict.keyId = KeyIdText(check.keyId);
    if (check.status != SignatureStatus::Good)
        return Refuse("signature of " + std::string(request.fileName) + ": " + check.problem, verdict);
    verdict.keySource = check.key->source;
    verdict.fields = check.fields;
    std::string refusal;
    if (!CheckSignedFields(check.fields, request.fileName, request.controller, request.allowDowngrade, refusal))
        return Refuse(refusal, verdict);
    verdict.standing = SignatureStanding::Signed;
    verdict.line = "signature: good, key " + verdict.keyId + " (model " + check.fields.model + ", version " +
                   check.fields.version + ")";
    return verdict;
}

}  // namespace

SignatureFile ReadSignatureBeside(const std::string& firmwarePath) {
    SignatureFile file;
    const std::string path = firmwarePath + ".minisig";
    const os::ProtectedRead read =
        os::ReadProtectedFile(path, kMaxSignatureFileBytes, os::FileKeeper::Anyone, file.bytes);
    if (read == os::ProtectedRead::Missing) return file;
    file.present = true;
    if (read == os::ProtectedRead::TooLarge)
        file.unreadable = "signature file larger than " + std::to_string(kMaxSignatureFileBytes) + " bytes";
    else if (read != os::ProtectedRead::Done)
        file.unreadable = path + ": " + os::DescribeProtectedRead(read);
    return file;
}

SignatureFile SignatureFromBytes(std::string bytes) {
    SignatureFile file;
    file.present = true;
    file.bytes = std::move(bytes);
    return file;
}

SignatureVerdict JudgeSignature(const SignatureRequest& request) {
    if (request.ring == nullptr || !request.ring->KnowsKeys()) {
        SignatureVerdict verdict;
        verdict.standing = SignatureStanding::NoTrustedKey;
        verdict.line = kNoTrustedKeyLine;
        return verdict;
    }
    if (request.signature == nullptr || !request.signature->present) return JudgeUnsigned(request);
    if (!request.signature->unreadable.empty())
        return Refuse("signature of " + std::string(request.fileName) + ": " + request.signature->unreadable);
    return JudgeSigned(request, request.signature->bytes);
}
