// brimlo-cli check FILE.tfw: what Brimlo makes of a firmware file before any
// controller is involved, for makers and operators: the file's own checks,
// its SHA-256, where its data lies, and its signature (key id, signed model
// and version, or why it fails) against the trusted keys. Exits 0 when the
// file passes its checks and its signature would let an update write it.
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "firmware/firmware_file.h"
#include "hex_extent.h"
#include "state_format.h"
#include "support/latin1_text.h"
#include "support/sha256.h"
#include "trust/key_ring.h"
#include "trust/signature_policy.h"
#include "trusted_keys_option.h"

namespace {

// The largest firmware file read (the container holds at most a few MiB).
constexpr size_t kMaxFirmwareFileBytes = 64u << 20;

struct CheckOptions {
    std::string firmwarePath;
    std::vector<std::string> trustedKeys;
    bool json = false;
};

struct FileReport {
    std::string name;
    std::string sha256;
    uint64_t size = 0;
    bool passed = false;
    std::string refusal;  // when not passed
    HexExtent extent;
};

std::string OwnName(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

FileReport CheckFile(const std::string& path, const std::string& bytes) {
    FileReport report;
    report.name = OwnName(path);
    report.size = bytes.size();
    report.sha256 = Sha256Hex(bytes);
    FirmwareCheck check;
    report.passed = FirmwareFilePassesCheck(path.c_str(), check);
    if (!report.passed) {
        report.refusal = DescribeFirmwareFileRefusal(path, check);
        return report;
    }
    std::string text;
    if (DecodeFirmwareFile(path.c_str(), text, check)) report.extent = FindHexExtent(text);
    return report;
}

void PrintText(const FileReport& file, const SignatureVerdict& verdict) {
    std::printf("file: %s\n", file.name.c_str());
    std::printf("size: %llu bytes\n", static_cast<unsigned long long>(file.size));
    std::printf("sha256: %s\n", file.sha256.c_str());
    std::printf("check: %s\n", file.passed ? "passed" : ("refused: " + file.refusal).c_str());
    if (file.extent.any)
        std::printf("data: %s-%s (%llu bytes)\n", Hex(file.extent.first).c_str(), Hex(file.extent.end - 1).c_str(),
                    static_cast<unsigned long long>(file.extent.bytes));
    std::printf("%s\n", verdict.line.c_str());
}

nlohmann::json Text(const std::string& text) { return Latin1ToUtf8(text); }

const char* StandingName(SignatureStanding standing) {
    switch (standing) {
        case SignatureStanding::Signed: return "signed";
        case SignatureStanding::UnsignedAllowed: return "unsigned-allowed";
        case SignatureStanding::NoTrustedKey: return "no-trusted-key";
        case SignatureStanding::Refused: return "refused";
    }
    return "refused";
}

void PrintJson(const FileReport& file, const SignatureVerdict& verdict) {
    nlohmann::json signature = {
        {"standing", StandingName(verdict.standing)},
        {"line", Text(verdict.line)},
        {"keyId", verdict.keyId.empty() ? nlohmann::json() : nlohmann::json(verdict.keyId)},
        {"keySource", verdict.keySource.empty() ? nlohmann::json() : Text(verdict.keySource)},
        {"model", verdict.fields ? Text(verdict.fields->model) : nlohmann::json()},
        {"version", verdict.fields ? Text(verdict.fields->version) : nlohmann::json()},
    };
    nlohmann::json object = {
        {"file", Text(file.name)},
        {"size", file.size},
        {"sha256", file.sha256},
        {"passed", file.passed},
        {"refusal", file.passed ? nlohmann::json() : Text(file.refusal)},
        {"dataFirst", file.extent.any ? nlohmann::json(file.extent.first) : nlohmann::json()},
        {"dataEnd", file.extent.any ? nlohmann::json(file.extent.end) : nlohmann::json()},
        {"dataBytes", file.extent.bytes},
        {"signature", signature},
    };
    std::printf("%s\n", JsonLine(object).c_str());
}

int RunCheck(const CheckOptions& options) {
    KeyRing ring;
    if (!LoadRunKeyRing(options.trustedKeys, ring)) return kExitFailure;
    std::string bytes, error;
    if (!ReadWholeFile(options.firmwarePath, kMaxFirmwareFileBytes, bytes, error)) return Fail(error);

    const FileReport file = CheckFile(options.firmwarePath, bytes);
    const SignatureFile signature = ReadSignatureBeside(options.firmwarePath);
    SignatureRequest request;
    request.fileBytes = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    request.fileName = file.name;
    request.signature = &signature;
    request.ring = &ring;
    const SignatureVerdict verdict = JudgeSignature(request);

    if (options.json)
        PrintJson(file, verdict);
    else
        PrintText(file, verdict);
    return file.passed && verdict.Accepted() ? kExitSuccess : kExitFailure;
}

}  // namespace

void DefineCheck(CommandSet& commands) {
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = commands.Add(
        "check", "Check a firmware file and its signature, without a controller",
        "FILE.tfw [--trusted-key FILE.pub ...] [--json]",
        "Shows the file's checks, its SHA-256, the addresses its data covers and its signature (FILE.tfw.minisig "
        "beside it): the key id and the signed model and version, or why it fails. Exits 1 when the file fails "
        "its checks or an update would refuse its signature.",
        [options] { return RunCheck(*options); });
    command->add_option("FILE.tfw", options->firmwarePath, "The firmware file")->required();
    AddTrustedKeyOption(command, options->trustedKeys);
    AddJsonOption(command, options->json, "One JSON object (keys: see the README)");
}
