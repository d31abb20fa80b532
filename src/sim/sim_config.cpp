// Reading the simulated controller's INI configuration.
#include "sim/sim_config.h"

#include <cstdio>

#include "support/number_text.h"

namespace sim {
namespace {

constexpr size_t kMaxConfigBytes = 1 << 20;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// A decimal or 0x-prefixed hexadecimal number no larger than `maximum`,
// with blanks around it.
bool ReadNumber(std::string_view text, uint64_t maximum, uint64_t& value) {
    return ParseUnsignedNumber(Trim(text), maximum, value);
}

struct Reader {
    SimConfig config;
    std::string section;
    std::vector<std::string> givenKeys;  // "section.key" of every key already read
    bool regionsGiven = false;
    std::string error;
    size_t line = 0;

    bool Fail(const std::string& message) {
        error = "line " + std::to_string(line) + ": " + message;
        return false;
    }

    template <typename Field>
    bool Number(std::string_view key, std::string_view value, uint64_t minimum, uint64_t maximum, Field& field) {
        uint64_t read;
        if (!ReadNumber(value, maximum, read) || read < minimum)
            return Fail(std::string(key) + " needs a number from " + std::to_string(minimum) + " to " +
                        std::to_string(maximum) + ", not \"" + std::string(value) + "\"");
        field = static_cast<Field>(read);
        return true;
    }

    bool Region(std::string_view value) {
        if (!regionsGiven) config.regions.clear();
        regionsGiven = true;
        if (config.regions.size() == kMaxSimRegions)
            return Fail("more than " + std::to_string(kMaxSimRegions) + " regions");
        const size_t first = value.find(',');
        const size_t second = first == std::string_view::npos ? first : value.find(',', first + 1);
        uint64_t type, start, length;
        if (second == std::string_view::npos || value.find(',', second + 1) != std::string_view::npos ||
            !ReadNumber(value.substr(0, first), 254, type) ||
            !ReadNumber(value.substr(first + 1, second - first - 1), UINT32_MAX, start) ||
            !ReadNumber(value.substr(second + 1), UINT32_MAX, length))
            return Fail("region needs \"type, start, length\" (type 0 to 254), not \"" + std::string(value) + "\"");
        config.regions.push_back(SimRegion{static_cast<uint8_t>(type), static_cast<uint32_t>(start),
                                           static_cast<uint32_t>(length)});
        return true;
    }

    bool Key(std::string_view key, std::string_view value) {
        if (key != "region") {
            const std::string qualified = section + "." + std::string(key);
            for (const std::string& given : givenKeys)
                if (given == qualified) return Fail(std::string(key) + " given twice in [" + section + "]");
            givenKeys.push_back(qualified);
        }
        if (section == "controller") {
            if (key == "product_id") {
                if (!Number(key, value, 1, 0xFFFF, config.productId)) return false;
                if (config.productId == 16) return Fail("product_id 16 is the download-mode product id");
                return true;
            }
            if (key == "manufacturer") return config.manufacturer.assign(value), true;
            if (key == "product") return config.product.assign(value), true;
            if (key == "version") return Number(key, value, 0, 0xFFFF, config.version);
            if (key == "updated_version") return Number(key, value, 0, 0xFFFF, config.updatedVersion);
            if (key == "flavour") {
                if (value != "hid" && value != "pipe")
                    return Fail("flavour needs \"hid\" or \"pipe\", not \"" + std::string(value) + "\"");
                config.vendorPipe = value == "pipe";
                return true;
            }
        } else if (section == "bootloader") {
            if (key == "family") return Number(key, value, 0, 0xFF, config.family);
            if (key == "packet_size") return Number(key, value, 0, 0xFF, config.packetSize);
            if (key == "region") return Region(value);
        } else if (section == "link") {
            if (key == "report_us") return Number(key, value, 0, 1000000, config.reportUs);
            if (key == "reenumerate_ms") return Number(key, value, 0, 60000, config.reenumerateMs);
        } else if (section == "faults") {
            if (key == "unplug_after_reports") return Number(key, value, 0, UINT32_MAX, config.unplugAfterReports);
            if (key == "drop_reply") return Number(key, value, 0, UINT32_MAX, config.dropReply);
            if (key == "corrupt_readback") return Number(key, value, 0, UINT32_MAX, config.corruptReadBack);
            if (key == "corrupt_readback_byte") return Number(key, value, 0, 57, config.corruptReadBackByte);
            if (key == "stall_write") return Number(key, value, 0, UINT32_MAX, config.stallWrite);
            if (key == "fail_open") return Number(key, value, 0, UINT32_MAX, config.failOpen);
            if (key == "stall_normal_writes") return Number(key, value, 0, UINT32_MAX, config.stallNormalWrites);
        } else if (section == "pipe") {
            if (key == "device_id") return config.pipeDeviceId.emplace(value), true;
            if (key == "firmware_version") return config.pipeFirmwareVersion.emplace(value), true;
        }
        return Fail("unknown key \"" + std::string(key) + "\" in [" + section + "]");
    }

    bool Line(std::string_view text) {
        const size_t comment = text.find(';');
        if (comment != std::string_view::npos) text = text.substr(0, comment);
        text = Trim(text);
        if (text.empty() || text.front() == '#') return true;
        if (text.front() == '[') {
            if (text.back() != ']') return Fail("a section name needs its closing ']'");
            const std::string_view name = Trim(text.substr(1, text.size() - 2));
            if (name != "controller" && name != "bootloader" && name != "link" && name != "faults" &&
                name != "pipe")
                return Fail("unknown section [" + std::string(name) + "]");
            section = name;
            return true;
        }
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) return Fail("expected \"key = value\"");
        if (section.empty()) return Fail("\"key = value\" before the first section");
        return Key(Trim(text.substr(0, equals)), Trim(text.substr(equals + 1)));
    }
};

}  // namespace

bool ParseSimConfig(std::string_view text, SimConfig& config, std::string& error) {
    Reader reader;
    reader.config = config;
    while (!text.empty() || reader.line == 0) {
        ++reader.line;
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!reader.Line(line)) {
            error = reader.error;
            return false;
        }
    }
    config = reader.config;
    return true;
}

bool LoadSimConfig(const std::string& path, SimConfig& config, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": cannot open the file";
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    bool tooLarge = false;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (text.size() + got > kMaxConfigBytes) {
            tooLarge = true;
            break;
        }
        text.append(chunk, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLarge || failed) {
        error = path + (tooLarge ? ": larger than " + std::to_string(kMaxConfigBytes) + " bytes" : ": cannot read the file");
        return false;
    }
    if (ParseSimConfig(text, config, error)) return true;
    error = path + ": " + error;
    return false;
}

}  // namespace sim
