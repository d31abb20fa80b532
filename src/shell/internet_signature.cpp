// The downloaded file's signature: kept for its path, read as the policy
// reads a signature file, and held against the server name.
#include "shell/internet_signature.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <span>
#include <utility>

#include "os/whole_file.h"
#include "support/ascii_case.h"
#include "trust/minisign_file.h"
#include "update/firmware_name.h"

static_assert(kMaxRemoteSignatureBytes == kMaxSignatureFileBytes,
              "the download's cap is the signature library's own limit");

namespace {

std::mutex keptLock;
std::string keptPath;
SignatureFile keptSignature;

std::string_view WithoutLeadingZeros(std::string_view text) {
    while (!text.empty() && text[0] == '0') text.remove_prefix(1);
    return text;
}

}  // namespace

SignatureFile SignatureFromDownload(RemoteSignature found, std::string bytes) {
    switch (found) {
        case RemoteSignature::Fetched:
            return SignatureFromBytes(std::move(bytes));
        case RemoteSignature::TooLarge: {
            SignatureFile file;
            file.present = true;
            file.unreadable = "signature file on the server larger than " + std::to_string(kMaxSignatureFileBytes) +
                              " bytes";
            return file;
        }
        case RemoteSignature::Broken: {
            SignatureFile file;
            file.present = true;
            file.unreadable = "the signature file's download broke off";
            return file;
        }
        case RemoteSignature::None:
        case RemoteSignature::Missing:
            break;
    }
    return {};
}

// The signature beside the downloaded file, so that a later run that takes
// the pending update up finds it there as beside any local file; any other
// file at that name goes.
void PlaceSignatureBeside(const std::string& path, RemoteSignature found, const std::string& bytes) {
    const std::string beside = path + ".minisig";
    std::error_code ignored;
    std::filesystem::remove(beside, ignored);
    if (found != RemoteSignature::Fetched) return;
    os::WholeFileWriter writer;
    if (writer.Open(beside, os::kReadableFile) && writer.Append(bytes)) writer.Commit();
}

void KeepDownloadedSignature(const std::string& path, RemoteSignature found, std::string bytes) {
    if (!path.empty()) PlaceSignatureBeside(path, found, bytes);
    SignatureFile signature = SignatureFromDownload(found, std::move(bytes));
    std::lock_guard guard(keptLock);
    keptPath = path;
    keptSignature = std::move(signature);
}

bool DownloadedSignature(const std::string& path, SignatureFile& signature) {
    std::lock_guard guard(keptLock);
    if (keptPath.empty() || keptPath != path) return false;
    signature = keptSignature;
    return true;
}

void ForgetDownloadedSignature() {
    std::lock_guard guard(keptLock);
    keptPath.clear();
    keptSignature = {};
}

std::string CheckSignedNameMatch(const SignatureVerdict& verdict, const std::string& fileName) {
    if (!verdict.fields) return {};
    std::string model, version;
    if (!ReadFirmwareNameFields(fileName, model, version))
        return "refused: the server name " + fileName + " carries no model and version to hold the signature against";
    const SignedFields& fields = *verdict.fields;
    if (CompareIgnoringAsciiCase(WithoutLeadingZeros(fields.model), model) != 0)
        return "refused: signed for model " + fields.model + ", but the server name says model " + model;
    if (CompareVersionTexts(fields.version, version) != 0)
        return "refused: signed as version " + fields.version + ", but the server name says version " + version;
    return {};
}

SignatureVerdict JudgeDownloadedFirmware(const std::string& bytes, const std::string& fileName,
                                         const SignatureFile& signature, const KeyRing& ring, bool allowDowngrade,
                                         std::optional<ControllerFacts> controller) {
    SignatureRequest request;
    request.fileBytes = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    request.fileName = fileName;
    request.signature = &signature;
    request.ring = &ring;
    request.origin = FileOrigin::Internet;
    request.allowDowngrade = allowDowngrade;
    request.controller = std::move(controller);
    SignatureVerdict verdict = JudgeSignature(request);
    if (!verdict.Accepted()) return verdict;
    std::string mismatch = CheckSignedNameMatch(verdict, fileName);
    if (!mismatch.empty()) {
        verdict.standing = SignatureStanding::Refused;
        verdict.line = std::move(mismatch);
    }
    return verdict;
}
