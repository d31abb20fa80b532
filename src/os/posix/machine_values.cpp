// Machine values on Linux: an INI file of typed values, one section per key
// path (os/machine_values.h gives the format). The whole section is read at
// Open, so a key's values are a consistent set.
#include "os/machine_values.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "os/key_value_text.h"
#include "os/last_error.h"
#include "os/whole_file.h"

namespace os {

// Serves typed values from a text file by turning the lines of one section into raw bytes.
// OpenNativeMachineKey passes each entry of the matching section through ParseValue into a State
// on the heap, and ReadNativeMachineValue answers from that State alone, so a later edit of the
// file shows only in a key opened afterwards. Lines that fail to parse leave their names behind,
// which lets a read fail for them. CloseNativeMachineKey frees the State.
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
    // strtoul would accept a sign and wrap "-1" to the largest unsigned long, so signs are refused
    // first.
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(digits.c_str(), &end, 0);
    // The end check refuses trailing text, as in "12x", and errno catches a number too big for
    // unsigned long.
    return errno == 0 && end == digits.c_str() + digits.size() && value <= maximum;
}

// Comma-separated hexadecimal bytes, as "41,42,00"; empty text is no bytes.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes) {
    text = Trim(text);
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view part = Trim(text.substr(0, comma));
        unsigned long byte;
        // The added prefix makes strtoul read the digits as hexadecimal, so "10" gives 16; two
        // characters at most keep a part to one byte.
        if (part.empty() || part.size() > 2 || !ParseNumber("0x" + std::string(part), 0xFF, byte)) return false;
        bytes.push_back(static_cast<uint8_t>(byte));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        // Another byte must follow a comma: "41," fails here, where the loop condition alone would
        // end and accept it.
        if (Trim(text).empty()) return false;
    }
    return true;
}

// "type:data" of one value line.
bool ParseValue(std::string_view text, MachineValue& value) {
    // Only the first colon splits, so "sz:a:b" is a string holding "a:b".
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
        // Each bar ends one string; the two zeros below end the last string and the list, so "a|b"
        // becomes 61 00 62 00 00.
        for (char c : data) value.bytes.push_back(c == '|' ? 0 : static_cast<uint8_t>(c));
        value.bytes.push_back(0);
        value.bytes.push_back(0);
        return true;
    }
    if (kind == "dword") {
        unsigned long number;
        if (!ParseNumber(data, 0xFFFFFFFFul, number)) return false;
        value.type = kMachineValueNumber;
        // Lowest byte first whatever the host's order: 258 is stored as 02 01 00 00.
        for (int i = 0; i < 4; ++i) value.bytes.push_back(static_cast<uint8_t>(number >> (8 * i)));
        return true;
    }
    if (kind == "hex") {
        value.type = kMachineValueBinary;
        return ParseHexBytes(data, value.bytes);
    }
    // The length test refuses "hex()"; in "hex(7)" the size of 6 leaves one character between the
    // brackets, the type number 7.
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
    const FileRead read = ReadWholeFile(SourcePath(), kMaxSourceBytes, text);
    if (read == FileRead::TooLarge) SetLastPlatformError("read", EFBIG);
    if (read != FileRead::Done) return nullptr;
    MachineKey::State* key = nullptr;
    bool inKey = false;
    ForEachKeyValueLine(text, KeyValueSyntax{}, [&](const KeyValueLine& line) {
        // A line that starts with a bracket but is no section also ends the current one, so
        // entries below a broken header are not credited to the key above it.
        if (line.kind == KeyValueLine::Kind::Section || line.text.front() == '[') {
            // A key given twice adds to the first.
            inKey = line.kind == KeyValueLine::Kind::Section && SameMachineName(line.name, path);
            // Created at the header, so a section without entries still opens, as an empty key.
            if (inKey && key == nullptr) key = new MachineKey::State;
            return true;
        }
        if (!inKey || line.kind != KeyValueLine::Kind::Entry || line.name.empty()) return true;
        MachineValue value;
        value.name = line.name;
        if (ParseValue(line.value, value))
            key->values.push_back(std::move(value));
        else
            key->unreadable.push_back(value.name);
        return true;
    });
    if (key == nullptr) SetLastPlatformError("open", ENOENT);
    return key;
}

void CloseNativeMachineKey(MachineKey::State* key) { delete key; }

MachineValueRead ReadNativeMachineValue(MachineKey::State& key, std::string_view name, uint32_t& type, void* buffer,
                                        uint32_t capacity, uint32_t& size) {
    // Checked before the good values: a name with one bad line fails even when another line of
    // that name was parsed.
    for (const std::string& bad : key.unreadable) {
        if (SameMachineName(bad, name)) return MachineValueRead::Failed;
    }
    return ReadListedMachineValue(key.values, name, type, buffer, capacity, size);
}

}  // namespace os
