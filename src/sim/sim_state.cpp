// The simulated controllers' kept state: its text form and the restore and
// keep steps.
#include "sim/sim_state.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "os/last_error.h"
#include "os/whole_file.h"
#include "sim/sim_config.h"
#include "support/number_text.h"

namespace sim {
namespace {

// FormatSimState writes only this form; ParseSimState reads both. The two differ in that the older
// one has no "controller" lines.
constexpr const char* kFirstLine = "brimlo-sim-state 2";
constexpr const char* kSingleFirstLine = "brimlo-sim-state 1";  // the single-controller form
constexpr char kHexDigits[] = "0123456789abcdef";

// The longest state of one controller: two hex digits per byte of the
// largest regions, and room for the lines around them.
constexpr size_t kMaxStateBytes = kMaxSimRegions * (2 * SimBootloader::kMaxRegionBytes + 16) + 256;

// Takes either letter case, though FormatSimState writes lower case. -1 marks a character that is
// no hex digit.
int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// "0aF1" gives the bytes 0x0a and 0xf1. An odd number of digits is refused and an empty text gives
// an empty region. After a failure `bytes` may be partly filled, so callers must drop it.
bool ParseHexBytes(std::string_view text, std::vector<uint8_t>& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.resize(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

}  // namespace

// Controllers are numbered from 1 in list order, each with its mode, its version and one line per
// region. The order of the regions carries their meaning, as the lines have no other label.
// ParseSimState must accept whatever is written here.
std::string FormatSimState(const std::vector<SimState>& controllers) {
    std::string text = std::string(kFirstLine) + "\n";
    for (size_t i = 0; i < controllers.size(); ++i) {
        const SimState& state = controllers[i];
        text += "controller " + std::to_string(i + 1) + "\n";
        text += state.mode == SimMode::Download ? "mode download\n" : "mode normal\n";
        // The line is always 15 characters, as in "version 0x0102" and its newline, so with the
        // terminating zero it fills the buffer exactly.
        char version[16];
        std::snprintf(version, sizeof version, "version 0x%04x\n", state.version);
        text += version;
        for (const std::vector<uint8_t>& region : state.memory) {
            text += "region ";
            for (uint8_t byte : region) {
                text += kHexDigits[byte >> 4];
                text += kHexDigits[byte & 0x0F];
            }
            text += "\n";
        }
    }
    return text;
}

namespace {

// One line of a controller's state: its mode (bit 0 of `seen`), its
// version (bit 1) or one region's bytes. False with `failure` set.
bool ParseStateLine(const std::string& name, std::string_view value, SimState& state, uint8_t& seen,
                    std::string& failure) {
    if (name == "mode" && (value == "normal" || value == "download")) {
        state.mode = value == "normal" ? SimMode::Normal : SimMode::Download;
        seen |= 1;
    } else if (name == "version") {
        uint64_t number16 = 0;
        if (!ParseUnsignedNumber(value, 0xFFFF, number16)) return failure = "bad version", false;
        state.version = static_cast<uint16_t>(number16);
        seen |= 2;
    } else if (name == "region") {
        state.memory.emplace_back();
        if (!ParseHexBytes(value, state.memory.back())) return failure = "bad region bytes", false;
    } else {
        return failure = "unknown line", false;
    }
    return true;
}

// Whether every controller has its mode and its version; false with
// `error` naming the first that lacks one.
bool EveryStateComplete(const std::vector<uint8_t>& seen, bool singleForm, std::string& error) {
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == 3) continue;
        error = singleForm ? "mode or version missing"
                           : "controller " + std::to_string(i + 1) + ": mode or version missing";
        return false;
    }
    return true;
}

}  // namespace

bool ParseSimState(const std::string& text, std::vector<SimState>& controllers, std::string& error) {
    std::vector<SimState> read;
    std::vector<uint8_t> seen;  // per controller: bit 0 mode, bit 1 version
    bool singleForm = false;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = "line " + std::to_string(number) + ": ";
        if (number == 1) {
            singleForm = line == kSingleFirstLine;
            if (!singleForm && line != kFirstLine) return error = "not a simulator state file", false;
            if (singleForm) read.emplace_back(), seen.push_back(0);
            continue;
        }
        const size_t blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        const std::string_view value =
            blank == std::string::npos ? std::string_view() : std::string_view(line).substr(blank + 1);
        if (!singleForm && name == "controller") {
            uint64_t controller = 0;
            if (!ParseUnsignedNumber(value, kMaxSimControllers, controller) || controller != read.size() + 1)
                return error = where + "controller " + std::to_string(read.size() + 1) + " expected", false;
            read.emplace_back();
            seen.push_back(0);
            continue;
        }
        if (read.empty()) return error = where + "a line before the first controller line", false;
        std::string failure;
        if (!ParseStateLine(name, value, read.back(), seen.back(), failure)) return error = where + failure, false;
    }
    if (read.empty()) return error = "no controller", false;
    if (!EveryStateComplete(seen, singleForm, error)) return false;
    controllers = std::move(read);
    return true;
}

bool RestoreSimState(const std::string& path, const std::vector<KeptController>& controllers, std::string& error) {
    std::string text;
    const os::FileRead read = os::ReadWholeFile(path, std::max<size_t>(controllers.size(), 1) * kMaxStateBytes, text);
    if (read == os::FileRead::Missing) return true;
    if (read == os::FileRead::TooLarge) return error = path + ": larger than a state file can be", false;
    if (read == os::FileRead::NotRegular) return error = path + ": " + os::kNotRegularFileText, false;
    if (read != os::FileRead::Done)
        return error = path + ": cannot read the file (" + os::DescribeLastPlatformError() + ")", false;
    std::vector<SimState> states;
    if (!ParseSimState(text, states, error)) return error = path + ": " + error, false;
    if (states.size() > controllers.size())
        return error = path + ": it keeps " + std::to_string(states.size()) + " controllers, the simulator " +
                       "configuration describes " + std::to_string(controllers.size()),
               false;
    for (size_t i = 0; i < states.size(); ++i) {
        if (controllers[i].bootloader.FitsMemory(states[i].memory)) continue;
        const std::string which = controllers.size() == 1 ? "its" : "controller " + std::to_string(i + 1) + "'s";
        return error = path + ": " + which + " regions do not fit the simulator configuration", false;
    }
    for (size_t i = 0; i < states.size(); ++i) {
        controllers[i].bootloader.LoadMemory(states[i].memory);
        controllers[i].controller.SetVersion(states[i].version);
        controllers[i].controller.PlugIn(states[i].mode);
    }
    return true;
}

// Presence is not kept. A controller caught between modes is stored with the mode it is coming
// back in, and a later restore plugs it in there directly.
bool KeepSimState(const std::string& path, const std::vector<KeptController>& controllers, std::string& error) {
    std::vector<SimState> states;
    for (const KeptController& kept : controllers) {
        SimState& state = states.emplace_back();
        state.mode = kept.controller.Mode();
        state.version = kept.controller.Version();
        state.memory = kept.bootloader.Memory();
    }
    // Written whole, so that a process killed while it keeps the state leaves
    // the earlier state for the next one rather than a cut file it refuses.
    if (!os::WriteWholeFile(path, FormatSimState(states), os::kReadableFile))
        return error = path + ": cannot write the file (" + os::DescribeLastPlatformError() + ")", false;
    return true;
}

// Wraps the pair in a list of one, so a file that keeps two controllers is refused here.
bool RestoreSimState(const std::string& path, SimController& controller, SimBootloader& bootloader,
                     std::string& error) {
    return RestoreSimState(path, {KeptController{controller, bootloader}}, error);
}

// The file gets the newer form with a "controller 1" line even for a single controller.
bool KeepSimState(const std::string& path, SimController& controller, SimBootloader& bootloader,
                  std::string& error) {
    return KeepSimState(path, {KeptController{controller, bootloader}}, error);
}

}  // namespace sim
