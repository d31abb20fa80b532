// Machine values on Linux: an INI file of typed values, one section per key
// path (os/machine_values.h gives the format). The whole section is read at
// Open, so a key's values are a consistent set.
#include "os/machine_values.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "os/last_error.h"
#include "os/posix/sysfs.h"

namespace os {

struct MachineKey::State {
    std::vector<MachineValue> values;
    std::vector<std::string> unreadable;  // names of value lines the reader could not take
};

namespace {

constexpr const char* kDefaultSource = "/etc/brimlo/machine-values.ini";
constexpr size_t kMaxSourceBytes = 1 << 20;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// A decimal or 0x hexadecimal number no larger than `maximum`.
bool ParseNumber(std::string_view text, unsigned long maximum, unsigned long& value) {
    const std::string digits(Trim(text));
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(digits.c_str(), &end, 0);
    return errno == 0 && end == digits.c_str() + digits.size() && value <= maximum;
}

// Comma-separated hexadecimal bytes, as "41,42,00"; empty text is no bytes.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes) {
    text = Trim(text);
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view part = Trim(text.substr(0, comma));
        unsigned long byte;
        if (part.empty() || part.size() > 2 || !ParseNumber("0x" + std::string(part), 0xFF, byte)) return false;
        bytes.push_back(static_cast<uint8_t>(byte));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        if (Trim(text).empty()) return false;
    }
    return true;
}

// "type:data" of one value line.
bool ParseValue(std::string_view text, MachineValue& value) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view kind = Trim(text.substr(0, colon));
    const std::string_view data = text.substr(colon + 1);
    if (kind == "sz" || kind == "expand_sz") {
        value.type = kind == "sz" ? kMachineValueString : kMachineValueExpandString;
        value.bytes.assign(data.begin(), data.end());
        value.bytes.push_back(0);
        return true;
    }
    if (kind == "multi_sz") {
        value.type = kMachineValueMultiString;
        for (char c : data) value.bytes.push_back(c == '|' ? 0 : static_cast<uint8_t>(c));
        value.bytes.push_back(0);
        value.bytes.push_back(0);
        return true;
    }
    if (kind == "dword") {
        unsigned long number;
        if (!ParseNumber(data, 0xFFFFFFFFul, number)) return false;
        value.type = kMachineValueNumber;
        for (int i = 0; i < 4; ++i) value.bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
        return true;
    }
    if (kind == "hex") {
        value.type = kMachineValueBinary;
        return ParseHexBytes(data, value.bytes);
    }
    if (kind.size() > 5 && kind.substr(0, 4) == "hex(" && kind.back() == ')') {
        unsigned long type;
        if (!ParseNumber(kind.substr(4, kind.size() - 5), 0xFFFFFFFFul, type)) return false;
        value.type = static_cast<uint32_t>(type);
        return ParseHexBytes(data, value.bytes);
    }
    return false;
}

const char* SourcePath() {
    const char* named = std::getenv("BRIMLO_MACHINE_VALUES");
    return named != nullptr && named[0] != '\0' ? named : kDefaultSource;
}

}  // namespace

MachineKey::State* OpenNativeMachineKey(std::string_view path) {
    std::string text;
    if (!posix::ReadSmallFile(SourcePath(), kMaxSourceBytes, text)) {
        SetLastPlatformError("open", errno != 0 ? errno : EFBIG);
        return nullptr;
    }
    MachineKey::State* key = nullptr;
    bool inKey = false;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            // A key given twice adds to the first.
            inKey = line.back() == ']' && SameMachineName(Trim(line.substr(1, line.size() - 2)), path);
            if (inKey && key == nullptr) key = new MachineKey::State;
            continue;
        }
        if (!inKey) continue;
        const size_t equals = line.find('=');
        const std::string_view name = Trim(line.substr(0, equals));
        if (equals == std::string_view::npos || name.empty()) continue;
        MachineValue value;
        value.name = name;
        if (ParseValue(line.substr(equals + 1), value))
            key->values.push_back(std::move(value));
        else
            key->unreadable.push_back(value.name);
    }
    if (key == nullptr) SetLastPlatformError("open", ENOENT);
    return key;
}

void CloseNativeMachineKey(MachineKey::State* key) { delete key; }

MachineValueRead ReadNativeMachineValue(MachineKey::State& key, std::string_view name, uint32_t& type, void* buffer,
                                        uint32_t capacity, uint32_t& size) {
    for (const std::string& bad : key.unreadable) {
        if (SameMachineName(bad, name)) return MachineValueRead::Failed;
    }
    return ReadListedMachineValue(key.values, name, type, buffer, capacity, size);
}

}  // namespace os
