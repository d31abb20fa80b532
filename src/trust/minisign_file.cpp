// Reading minisign's public key and signature files into their parts.
#include "trust/minisign_file.h"

#include <algorithm>
#include <vector>

#include "trust/base64.h"

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kKeyAlgorithm = "Ed";

constexpr size_t kAlgorithmBytes = 2;
constexpr size_t kSignatureLineBytes = kAlgorithmBytes + sizeof(KeyId) + sizeof(SignatureBytes);
constexpr size_t kKeyLineBytes = kAlgorithmBytes + sizeof(KeyId) + sizeof(PublicKeyBytes);

// Splits the text into lines at LF, each without its CR; trailing empty
// lines are dropped.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

template <size_t N>
void CopyOut(const std::vector<uint8_t>& bytes, size_t offset, std::array<uint8_t, N>& out) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

// Decodes a base64 line of exactly `size` bytes.
bool DecodeLine(std::string_view line, size_t size, std::vector<uint8_t>& bytes) {
    return DecodeBase64(line, bytes) && bytes.size() == size;
}

bool ReadAlgorithm(const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string_view algorithm(reinterpret_cast<const char*>(bytes.data()), kAlgorithmBytes);
    if (algorithm == kPrehashedAlgorithm) return true;
    if (algorithm == kLegacyAlgorithm)
        error = "legacy signature algorithm (Ed25519 over the whole file); sign again with a current minisign";
    else
        error = "unknown signature algorithm";
    return false;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseMinisignPublicKey(std::string_view text, MinisignPublicKey& key, std::string& error) {
    if (text.size() > kMaxPublicKeyFileBytes) {
        error = "not a minisign public key: larger than " + std::to_string(kMaxPublicKeyFileBytes) + " bytes";
        return false;
    }
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.size() != 2 || !StartsWith(lines[0], kUntrustedPrefix)) {
        error = "not a minisign public key: expected an \"untrusted comment:\" line and a key line";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!DecodeLine(lines[1], kKeyLineBytes, bytes)) {
        error = "not a minisign public key: the key line is not base64 of " + std::to_string(kKeyLineBytes) +
                " bytes";
        return false;
    }
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()), kAlgorithmBytes) != kKeyAlgorithm) {
        error = "not a minisign public key: unknown key algorithm";
        return false;
    }
    CopyOut(bytes, kAlgorithmBytes, key.id);
    CopyOut(bytes, kAlgorithmBytes + sizeof(KeyId), key.key);
    return true;
}

bool ParseMinisignSignature(std::string_view text, MinisignSignature& signature, std::string& error) {
    if (text.size() > kMaxSignatureFileBytes) {
        error = "signature file larger than " + std::to_string(kMaxSignatureFileBytes) + " bytes";
        return false;
    }
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.size() != 4 || !StartsWith(lines[0], kUntrustedPrefix) || !StartsWith(lines[2], kTrustedPrefix)) {
        error = "not a minisign signature: expected four lines (untrusted comment, signature, trusted comment, "
                "global signature)";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!DecodeLine(lines[1], kSignatureLineBytes, bytes)) {
        error = "not a minisign signature: the signature line is not base64 of " +
                std::to_string(kSignatureLineBytes) + " bytes";
        return false;
    }
    if (!ReadAlgorithm(bytes, error)) return false;
    CopyOut(bytes, kAlgorithmBytes, signature.keyId);
    CopyOut(bytes, kAlgorithmBytes + sizeof(KeyId), signature.signature);
    if (!DecodeLine(lines[3], sizeof(SignatureBytes), bytes)) {
        error = "not a minisign signature: the global signature line is not base64 of 64 bytes";
        return false;
    }
    CopyOut(bytes, 0, signature.globalSignature);
    signature.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    return true;
}

std::string KeyIdText(const KeyId& id) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = id.size(); i-- > 0;) {
        text += kDigits[id[i] >> 4];
        text += kDigits[id[i] & 0x0F];
    }
    return text;
}

bool ParseKeyIdText(std::string_view text, KeyId& id) {
    if (text.size() != 2 * id.size()) return false;
    KeyId read{};
    for (size_t i = 0; i < id.size(); ++i) {
        // The first two digits are the most significant byte, the last one.
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        read[id.size() - 1 - i] = static_cast<uint8_t>(high << 4 | low);
    }
    id = read;
    return true;
}
