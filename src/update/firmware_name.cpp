// The model and version of the controller and of server file names, and the
// choice of the newest matching file.
#include "update/firmware_name.h"

#include <algorithm>
#include <cstring>

#include "internet/remote_file_name.h"
#include "support/ascii_case.h"

namespace {

constexpr size_t kVersionLength = 3;

// The pair of a version's first character: "0" and "1" give 0, "2" and "3"
// give 1, and so on. An empty version has the character zero.
int VersionPair(std::string_view version) {
    const int c = version.empty() ? 0 : static_cast<unsigned char>(version[0]);
    return (c - '0') / 2;
}

template <size_t N>
void Store(char (&buffer)[N], std::string_view text) {
    const size_t count = text.size() < N ? text.size() : N - 1;
    // An empty view may hold no pointer at all, which memcpy must not get.
    if (count != 0) std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

// A text field of the shared state block ends at its first zero or its end.
std::string_view UpToZero(std::string_view text) {
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

struct NameFields {
    std::string_view model;
    std::string_view version;
};

// Splits a server file name into its model and version; false when it has no
// model field, no version field, or a version field shorter than three
// characters.
bool ReadNameFields(std::string_view name, NameFields& fields) {
    std::string_view parts[3];
    size_t found = 0;
    size_t start = 0;
    while (found < 3 && start < name.size()) {
        const size_t end = std::min(name.find('_', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (found == 0 && !(part[0] >= '0' && part[0] <= '9')) continue;
        parts[found++] = part;
    }
    if (found < 3) return false;
    std::string_view model = parts[0];
    while (!model.empty() && model[0] == '0') model.remove_prefix(1);
    std::string_view version = parts[2].substr(0, parts[2].find('.'));
    if (version.size() < kVersionLength) return false;
    fields.model = model;
    fields.version = version.substr(version.size() - kVersionLength);
    return true;
}

}  // namespace

int GetDeviceModelAndVersion(uint32_t deviceFlags, std::string_view product, std::string_view versionText,
                             char (&model)[kModelVersionBufferSize], char (&version)[kModelVersionBufferSize]) {
    model[0] = '\0';
    version[0] = '\0';
    if ((deviceFlags & 1u) != 0) return 0;

    std::string_view text = UpToZero(product);
    text = text.substr(0, text.find('('));
    const size_t blank = text.rfind(' ');
    if (blank == std::string_view::npos) return 0;
    text.remove_prefix(blank);
    while (!text.empty() && (text[0] == ' ' || text[0] == '0')) text.remove_prefix(1);
    if (text.empty() || text[0] < '1' || text[0] > '9' || text.size() >= kModelVersionBufferSize) return -1;

    std::string_view digits = UpToZero(versionText);
    while (!digits.empty() && !(digits[0] >= '0' && digits[0] <= '9')) digits.remove_prefix(1);
    Store(model, text);
    Store(version, digits);
    return 1;
}

int FindNewerFirmware(const OCVect<SFtpFileList>& files, char (&model)[kModelVersionBufferSize],
                      char (&version)[kModelVersionBufferSize], char (&chosenName)[kFtpTextSize],
                      uint32_t& chosenSize) {
    int found = 0;
    for (uint32_t i = 0; i < files.count; ++i) {
        const SFtpFileList& entry = files.data[i];
        const std::string_view name = UpToZero(std::string_view(entry.name, sizeof entry.name));
        NameFields fields;
        if (!ReadNameFields(name, fields)) continue;
        if (VersionPair(fields.version) != VersionPair(version)) continue;
        if (CompareIgnoringAsciiCase(fields.model, model) != 0) continue;
        if (CompareIgnoringAsciiCase(fields.version, version) <= 0) continue;
        // The model equals the buffer's, so it fits; the version is three
        // characters.
        Store(model, fields.model);
        Store(version, fields.version);
        Store(chosenName, name);
        chosenSize = entry.size;
        found = 1;
    }
    return found;
}

bool FirmwareNameSuits(std::string_view fileName, std::string_view product, std::string_view versionText) {
    char model[kModelVersionBufferSize];
    char version[kModelVersionBufferSize];
    if (GetDeviceModelAndVersion(0, product, versionText, model, version) != 1) return false;
    NameFields fields;
    if (!ReadNameFields(fileName, fields)) return false;
    return CompareIgnoringAsciiCase(fields.model, model) == 0 && VersionPair(fields.version) == VersionPair(version);
}

bool FirmwareNameNamesModel(std::string_view fileName) {
    NameFields fields;
    return ReadNameFields(fileName, fields);
}

bool ReadFirmwareNameFields(std::string_view fileName, std::string& model, std::string& version) {
    NameFields fields;
    if (!ReadNameFields(fileName, fields)) return false;
    model = fields.model;
    version = fields.version;
    return true;
}

std::string ControllerModel(std::string_view product) {
    char model[kModelVersionBufferSize];
    char version[kModelVersionBufferSize];
    if (GetDeviceModelAndVersion(0, product, {}, model, version) != 1) return std::string(product);
    return model;
}
