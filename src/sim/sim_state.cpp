// The simulated controller's kept state: its text form and the restore and
// keep steps.
#include "sim/sim_state.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/number_text.h"

namespace sim {
namespace {

constexpr const char* kFirstLine = "brimlo-sim-state 1";
constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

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

std::string FormatSimState(const SimState& state) {
    std::string text = std::string(kFirstLine) + "\n";
    text += state.mode == SimMode::Download ? "mode download\n" : "mode normal\n";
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
    return text;
}

bool ParseSimState(const std::string& text, SimState& state, std::string& error) {
    SimState read;
    bool modeSeen = false, versionSeen = false;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = "line " + std::to_string(number) + ": ";
        if (number == 1) {
            if (line != kFirstLine) return error = "not a simulator state file", false;
            continue;
        }
        const size_t blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        const std::string_view value =
            blank == std::string::npos ? std::string_view() : std::string_view(line).substr(blank + 1);
        if (name == "mode" && (value == "normal" || value == "download")) {
            read.mode = value == "normal" ? SimMode::Normal : SimMode::Download;
            modeSeen = true;
        } else if (name == "version") {
            uint64_t number16 = 0;
            if (!ParseUnsignedNumber(value, 0xFFFF, number16)) return error = where + "bad version", false;
            read.version = static_cast<uint16_t>(number16);
            versionSeen = true;
        } else if (name == "region") {
            read.memory.emplace_back();
            if (!ParseHexBytes(value, read.memory.back())) return error = where + "bad region bytes", false;
        } else {
            return error = where + "unknown line", false;
        }
    }
    if (!modeSeen || !versionSeen) return error = "mode or version missing", false;
    state = std::move(read);
    return true;
}

bool RestoreSimState(const std::string& path, SimController& controller, SimBootloader& bootloader,
                     std::string& error) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return true;
    std::ifstream file(path, std::ios::binary);
    if (!file) return error = path + ": cannot read the file", false;
    std::ostringstream text;
    text << file.rdbuf();
    SimState state;
    if (!ParseSimState(text.str(), state, error)) return error = path + ": " + error, false;
    if (!bootloader.LoadMemory(state.memory))
        return error = path + ": its regions do not fit the simulator configuration", false;
    controller.SetVersion(state.version);
    controller.PlugIn(state.mode);
    return true;
}

bool KeepSimState(const std::string& path, SimController& controller, SimBootloader& bootloader,
                  std::string& error) {
    SimState state;
    state.mode = controller.Mode();
    state.version = controller.Version();
    state.memory = bootloader.Memory();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << FormatSimState(state);
    file.close();
    if (!file) return error = path + ": cannot write the file", false;
    return true;
}

}  // namespace sim
