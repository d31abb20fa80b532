// Judging a checked firmware file by its signature, for every update path.
#include "update/firmware_trust.h"

#include "update/firmware_name.h"

namespace {

std::string OwnName(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

ControllerFacts FactsOfController(std::string_view product, std::string_view versionText) {
    char model[kModelVersionBufferSize];
    char version[kModelVersionBufferSize];
    ControllerFacts facts;
    if (GetDeviceModelAndVersion(0, product, versionText, model, version) == 1) facts.model = model;
    facts.version = std::string(versionText);
    return facts;
}

SignatureVerdict JudgeCheckedFirmware(const CheckedFirmware& firmware, const FirmwareTrust& trust,
                                      const std::optional<ControllerFacts>& controller, FileOrigin origin) {
    const SignatureFile signature = ReadSignatureBeside(firmware.name);
    const std::string name = OwnName(firmware.name);
    SignatureRequest request;
    request.fileBytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(firmware.bytes.data()),
                                                 firmware.bytes.size());
    request.fileName = name;
    request.signature = &signature;
    request.ring = trust.ring.get();
    request.origin = origin;
    request.allowUnsigned = trust.allowUnsigned;
    request.allowDowngrade = trust.allowDowngrade;
    request.controller = controller;
    return JudgeSignature(request);
}

std::string ChangedSincePendingRefusal(const CheckedFirmware& firmware, const std::string& recordedSha256) {
    if (recordedSha256.empty() || recordedSha256 == firmware.sha256) return "";
    return firmware.name +
           " changed since the update was started (its SHA-256 is not the one recorded); name the file again "
           "to check it afresh and start the update with it";
}
