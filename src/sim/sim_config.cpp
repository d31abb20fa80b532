// Reading the simulated controllers' INI configuration.
#include "sim/sim_config.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "os/key_value_text.h"
#include "os/last_error.h"
#include "os/whole_file.h"
#include "support/number_text.h"

namespace sim {
namespace {

// 1 << 20 is 1,048,576 bytes.
constexpr size_t kMaxConfigBytes = 1 << 20;

// Narrows the view without copying, so the result lives only as long as the text behind it. A
// carriage return is dropped at the end only, where a CRLF line leaves one.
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

// A text value of printable ASCII without blanks, of 1 to `maxBytes` bytes.
bool IsPlainText(std::string_view value, size_t maxBytes) {
    if (value.empty() || value.size() > maxBytes) return false;
    // Bytes from 0x80 up fail whether char is signed or not: as negative values they are below
    // 0x21, as unsigned ones above 0x7E.
    for (const char c : value)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

// Each kind here needs its branch in Reader::Key; without one, every key of that section is
// refused as unknown.
constexpr std::string_view kSectionKinds[] = {"controller", "bootloader", "link", "faults", "pipe"};

// The N of a section "[kind N]": 1 to 999 in decimal digits (the caller
// refuses more than it takes).
bool ControllerNumber(std::string_view digits, size_t& number) {
    // Three digits at most keep the sum below from overflowing, however long the text is. Leading
    // zeros count as digits: "002" is 2, "0002" is refused.
    if (digits.empty() || digits.size() > 3) return false;
    number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<size_t>(c - '0');
    }
    return number != 0;
}

struct Reader {
    std::vector<SimConfig> configs;  // controller N at index N - 1
    uint32_t maxControllers = kMaxSimControllers;
    size_t described = 1;            // the highest controller number that exists so far
    size_t current = 0;              // the index of the controller the section describes
    std::string section;             // the section's kind, without its number
    std::vector<std::string> givenKeys;  // "N.section.key" of every key already read
    std::vector<bool> regionsGiven;      // per controller
    std::vector<size_t> locationLines;   // per controller: the line of its location key; 0 = none
    std::string error;
    size_t line = 0;

    // Returns false so that a caller can report and stop in one return statement. `line` must
    // already be that of the text at fault.
    bool Fail(const std::string& message) {
        error = "line " + std::to_string(line) + ": " + message;
        return false;
    }

    // Checks the range in 64 bits before narrowing, so `maximum` has to fit the type of `field`;
    // otherwise the cast would cut the number. A refused value leaves `field` as it was.
    template <typename Field>
    bool Number(std::string_view key, std::string_view value, uint64_t minimum, uint64_t maximum, Field& field) {
        uint64_t read;
        if (!ReadNumber(value, maximum, read) || read < minimum)
            return Fail(std::string(key) + " needs a number from " + std::to_string(minimum) + " to " +
                        std::to_string(maximum) + ", not \"" + std::string(value) + "\"");
        field = static_cast<Field>(read);
        return true;
    }

    bool Text(std::string_view key, std::string_view value, size_t maxBytes, std::string& field) {
        if (!IsPlainText(value, maxBytes))
            return Fail(std::string(key) + " needs 1 to " + std::to_string(maxBytes) +
                        " printable characters without blanks, not \"" + std::string(value) + "\"");
        field.assign(value);
        return true;
    }

    bool Region(std::string_view value) {
        SimConfig& config = configs[current];
        // Only the first region line for a controller in this text clears what it started with;
        // later ones append, even from a repeated [bootloader] section. The limit is tested after
        // the clearing, so inherited regions do not count against it.
        if (!regionsGiven[current]) config.regions.clear();
        regionsGiven[current] = true;
        if (config.regions.size() == kMaxSimRegions)
            return Fail("more than " + std::to_string(kMaxSimRegions) + " regions");
        const size_t first = value.find(',');
        // With no first comma, `second` is npos too, and the test below fails before any substr
        // uses the positions. For "1, 0x1400, 0x9C00" the commas are at 1 and 9, so the middle
        // part is the 7 characters from 2, " 0x1400", whose blank ReadNumber trims. A third comma
        // is refused as well.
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

    // The section's name as the file gives it, for messages.
    std::string SectionName() const {
        return current == 0 ? section : section + " " + std::to_string(current + 1);
    }

    bool Key(std::string_view key, std::string_view value) {
        if (key != "region" && !FirstTimeGiven(key)) return false;
        SimConfig& config = configs[current];
        std::optional<bool> taken;
        if (section == "controller") {
            taken = ControllerKey(key, value, config);
        } else if (section == "bootloader") {
            taken = BootloaderKey(key, value, config);
        } else if (section == "link") {
            taken = LinkKey(key, value, config);
        } else if (section == "faults") {
            taken = FaultKey(key, value, config);
        } else if (section == "pipe") {
            if (key == "device_id") taken = (config.pipeDeviceId.emplace(value), true);
            if (key == "firmware_version") taken = (config.pipeFirmwareVersion.emplace(value), true);
        }
        if (taken) return *taken;
        return Fail("unknown key \"" + std::string(key) + "\" in [" + SectionName() + "]");
    }

    // Notes that the section of this controller gives `key`; false, failing,
    // when it gave it before.
    bool FirstTimeGiven(std::string_view key) {
        const std::string qualified = std::to_string(current + 1) + "." + section + "." + std::string(key);
        for (const std::string& given : givenKeys)
            if (given == qualified) return Fail(std::string(key) + " given twice in [" + SectionName() + "]");
        givenKeys.push_back(qualified);
        return true;
    }

    // The keys of each section: whether the value was taken, or none for a
    // key the section does not have.
    std::optional<bool> ControllerKey(std::string_view key, std::string_view value, SimConfig& config) {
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
        if (key == "location") {
            locationLines[current] = line;
            return Text(key, value, kMaxSimLocationBytes, config.location);
        }
        if (key == "serial") return Text(key, value, kMaxSimSerialBytes, config.serialNumber);
        return std::nullopt;
    }

    std::optional<bool> BootloaderKey(std::string_view key, std::string_view value, SimConfig& config) {
        if (key == "family") return Number(key, value, 0, 0xFF, config.family);
        if (key == "packet_size") return Number(key, value, 0, 0xFF, config.packetSize);
        if (key == "region") return Region(value);
        if (key == "erase_ms") return Number(key, value, 0, 600000, config.eraseMs);
        return std::nullopt;
    }

    std::optional<bool> LinkKey(std::string_view key, std::string_view value, SimConfig& config) {
        if (key == "model") {
            if (value != "frames" && value != "per_report")
                return Fail("model needs \"frames\" or \"per_report\", not \"" + std::string(value) + "\"");
            config.linkModel = value == "frames" ? SimLinkModel::Frames : SimLinkModel::PerReport;
            return true;
        }
        if (key == "report_us") return Number(key, value, 0, 1000000, config.reportUs);
        if (key == "completion_us") return Number(key, value, 0, 1000000, config.completionUs);
        if (key == "reenumerate_ms") return Number(key, value, 0, 60000, config.reenumerateMs);
        return std::nullopt;
    }

    std::optional<bool> FaultKey(std::string_view key, std::string_view value, SimConfig& config) {
        if (key == "unplug_after_reports") return Number(key, value, 0, UINT32_MAX, config.unplugAfterReports);
        if (key == "drop_reply") return Number(key, value, 0, UINT32_MAX, config.dropReply);
        if (key == "corrupt_readback") return Number(key, value, 0, UINT32_MAX, config.corruptReadBack);
        if (key == "corrupt_readback_byte") return Number(key, value, 0, 57, config.corruptReadBackByte);
        if (key == "stall_write") return Number(key, value, 0, UINT32_MAX, config.stallWrite);
        if (key == "fail_open") return Number(key, value, 0, UINT32_MAX, config.failOpen);
        if (key == "stall_normal_writes") return Number(key, value, 0, UINT32_MAX, config.stallNormalWrites);
        return std::nullopt;
    }

    // "[kind]" or "[kind N]": which controller the lines that follow describe.
    bool Section(std::string_view name) {
        // "faults 2" has its blank at 6, giving kind "faults" and number 2. Without a blank,
        // substr takes the whole name and the number stays 1.
        const size_t blank = name.find_first_of(" \t");
        const std::string_view kind = name.substr(0, blank);
        size_t number = 1;
        bool known = blank == std::string_view::npos || ControllerNumber(Trim(name.substr(blank)), number);
        known = known && std::find(std::begin(kSectionKinds), std::end(kSectionKinds), kind) != std::end(kSectionKinds);
        if (!known) return Fail("unknown section [" + std::string(name) + "]");
        if (number > maxControllers && maxControllers == 1)
            return Fail("[" + std::string(name) + "] describes a second controller, where one is expected");
        if (number > maxControllers) return Fail("more than " + std::to_string(maxControllers) + " controllers");
        // Numbers may grow by one at a time but can go back freely: with only controller 1
        // described, [link 3] fails since 3 > 1 + 1, while [link 2] creates controller 2 and
        // [faults] may still follow it.
        if (number > described + 1)
            return Fail("[" + std::string(name) + "] before any section of controller " + std::to_string(number - 1));
        described = std::max(described, number);
        while (configs.size() < number) configs.emplace_back();
        // resize sets only the new entries, so what was noted for earlier controllers is kept.
        // Both vectors must stay as long as `configs`, because Key and Region index them by
        // `current`.
        regionsGiven.resize(configs.size(), false);
        locationLines.resize(configs.size(), 0);
        current = number - 1;
        section = kind;
        return true;
    }

    bool Line(const KeyValueLine& framed) {
        // Set before anything can fail, as Fail puts this number in the message.
        line = framed.number;
        switch (framed.kind) {
            case KeyValueLine::Kind::Section: return Section(framed.name);
            case KeyValueLine::Kind::Entry:
                // Section accepts no empty kind, so an empty `section` means that no section has
                // been opened yet.
                if (section.empty()) return Fail("\"key = value\" before the first section");
                return Key(framed.name, framed.value);
            case KeyValueLine::Kind::Malformed: break;
        }
        if (framed.text.front() == '[') return Fail("a section name needs its closing ']'");
        return Fail("expected \"key = value\"");
    }

    // Every controller at a port of its own, the given ones and the "sim-N" of
    // those that give none alike.
    bool LocationsDiffer() {
        locationLines.resize(configs.size(), 0);
        // The default has to be spelled as the bus spells it. Comparing the effective names
        // catches a given location that equals a default: "sim-2" on controller 1 clashes with a
        // controller 2 that gives none.
        const auto at = [this](size_t i) {
            return configs[i].location.empty() ? "sim-" + std::to_string(i + 1) : configs[i].location;
        };
        // Compares each pair once; with 64 controllers that is 2016 comparisons.
        for (size_t later = 1; later < configs.size(); ++later) {
            for (size_t earlier = 0; earlier < later; ++earlier) {
                if (at(earlier) != at(later)) continue;
                line = std::max(locationLines[earlier], locationLines[later]);
                return Fail("controllers " + std::to_string(earlier + 1) + " and " + std::to_string(later + 1) +
                            " are both at location " + at(later));
            }
        }
        return true;
    }

    bool Read(std::string_view text) {
        // Controllers handed in by the caller count as described, so with three of them the text
        // may begin at [controller 4].
        described = configs.size();
        regionsGiven.assign(configs.size(), false);
        locationLines.assign(configs.size(), 0);
        // ';' starts a comment anywhere on a line, so a text value holds none.
        const KeyValueSyntax syntax{true, "#", ';'};
        if (!ForEachKeyValueLine(text, syntax, [this](const KeyValueLine& framed) { return Line(framed); }))
            return false;
        // Checked only at the end because a later line can still resolve a clash: controller 1 at
        // "sim-2" is fine once controller 2 gets a location of its own.
        return LocationsDiffer();
    }
};

// Reads the file at `path` whole, up to kMaxConfigBytes.
bool ReadConfigFile(const std::string& path, std::string& text, std::string& error) {
    switch (os::ReadWholeFile(path, kMaxConfigBytes, text)) {
        case os::FileRead::Done: return true;
        case os::FileRead::Missing: error = path + ": cannot open the file"; return false;
        case os::FileRead::TooLarge:
            error = path + ": larger than " + std::to_string(kMaxConfigBytes) + " bytes";
            return false;
        case os::FileRead::NotRegular: error = path + ": " + os::kNotRegularFileText; return false;
        case os::FileRead::Failed: break;
    }
    error = path + ": cannot read the file (" + os::DescribeLastPlatformError() + ")";
    return false;
}

}  // namespace

bool ParseSimConfigs(std::string_view text, std::vector<SimConfig>& configs, std::string& error) {
    Reader reader;
    // Works on a copy, which keeps the caller's list unchanged when a line is refused.
    reader.configs = configs;
    // Makes controller 1 exist even when the text is empty.
    if (reader.configs.empty()) reader.configs.emplace_back();
    if (!reader.Read(text)) {
        error = reader.error;
        return false;
    }
    configs = std::move(reader.configs);
    return true;
}

bool ParseSimConfig(std::string_view text, SimConfig& config, std::string& error) {
    Reader reader;
    reader.configs = {config};
    // With the limit at 1, Section refuses [controller 2] and the like with its message about a
    // second controller.
    reader.maxControllers = 1;
    if (!reader.Read(text)) {
        error = reader.error;
        return false;
    }
    // The list began with one entry and never shrinks, so front() exists.
    config = std::move(reader.configs.front());
    return true;
}

bool LoadSimConfigs(const std::string& path, std::vector<SimConfig>& configs, std::string& error) {
    std::string text;
    if (!ReadConfigFile(path, text, error)) return false;
    if (ParseSimConfigs(text, configs, error)) return true;
    error = path + ": " + error;
    return false;
}

bool LoadSimConfig(const std::string& path, SimConfig& config, std::string& error) {
    std::string text;
    if (!ReadConfigFile(path, text, error)) return false;
    if (ParseSimConfig(text, config, error)) return true;
    error = path + ": " + error;
    return false;
}

}  // namespace sim
