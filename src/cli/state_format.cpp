// Text and JSON forms of the shared state block.
#include "state_format.h"

#include <cstdio>
#include <vector>

#include "devman/shared_device_state.h"

namespace {

struct BitName {
    uint32_t mask;
    const char* name;
};

constexpr BitName kSettingsNames[] = {
    {kSettingMasterSwitch, "masterSwitch"},
    {kSettingForceSuits, "forceSuits"},
    {kSettingNotKindFive, "notKindFive"},
    {kSettingSuitsOrForced, "suitsOrForced"},
    {kSettingModeAllowed, "modeAllowed"},
    {kSettingSendOsOnArrival, "sendOsOnArrival"},
    {kSettingMatricesOnArrival, "matricesOnArrival"},
    {kSettingModeOnArrival, "modeOnArrival"},
    {kSettingFeature1Held, "feature1Held"},
    {kSettingFeature2Held, "feature2Held"},
    {kSettingRequestMatrices, "requestMatrices"},
    {kSettingRequestMode, "requestMode"},
    {kSettingRequestDefaults, "requestDefaults"},
};

constexpr BitName kDeviceFlagNames[] = {
    {kDeviceFlagHidCurrent, "hidCurrent"},
    {kDeviceFlagKindSuits, "kindSuits"},
    {kDeviceFlagKindMisfits, "kindMisfits"},
};

template <size_t N>
std::vector<std::string> BitNames(uint32_t value, const BitName (&names)[N]) {
    std::vector<std::string> result;
    for (unsigned bit = 0; bit < 32; ++bit) {
        const uint32_t mask = 1u << bit;
        if ((value & mask) == 0) continue;
        std::string name = "bit" + std::to_string(bit);
        for (const BitName& known : names) {
            if (known.mask == mask) name = known.name;
        }
        result.push_back(std::move(name));
    }
    return result;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

template <typename T>
std::string Numbers(const T (&values)[7]) {
    std::string text;
    for (T value : values) {
        char number[32];
        std::snprintf(number, sizeof number, "%g", static_cast<double>(value));
        text += (text.empty() ? "" : " ") + std::string(number);
    }
    return text;
}

std::string Flagged(uint32_t value, const std::string& names) {
    return Hex32(value) + (names.empty() ? "" : " (" + names + ")");
}

}  // namespace

std::string FieldText(const char* field, size_t size) {
    return std::string(field, BoundedTextLength(field, size));
}

std::string EscapedText(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte < 0x20 || byte >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            escaped += escape;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string QuotedText(std::string_view text) { return "\"" + EscapedText(text) + "\""; }

const char* DeviceKind(int32_t currentProductId) {
    switch (currentProductId) {
        case 0: return "none";
        case kPipeProductId: return "pipe";
        case kBootloaderProductId: return "download";
        default: return "hid";
    }
}

std::string SettingsNames(uint32_t settings) { return Joined(BitNames(settings, kSettingsNames)); }

std::string DeviceFlagNames(uint32_t deviceFlags) { return Joined(BitNames(deviceFlags, kDeviceFlagNames)); }

std::string StateText(const SharedDeviceState& state) {
    const std::string lines[] = {
        "currentProductId: " + std::to_string(state.currentProductId) + " (" +
            DeviceKind(state.currentProductId) + ")",
        "manufacturer: " + QuotedText(FieldText(state.manufacturer, sizeof state.manufacturer)),
        "product: " + QuotedText(FieldText(state.product, sizeof state.product)),
        "version: " + QuotedText(FieldText(state.version, sizeof state.version)),
        "deviceFlags: " + Flagged(state.deviceFlags, DeviceFlagNames(state.deviceFlags)),
        "settings: " + Flagged(state.settings, SettingsNames(state.settings)),
        "auxFlags: " + Hex32(state.auxFlags),
        "modeSelect: " + std::to_string(state.modeSelect),
        "sizeX: " + std::to_string(state.sizeX),
        "sizeY: " + std::to_string(state.sizeY),
        "matrixInt: " + Numbers(state.matrixInt),
        "matrixFloat: " + Numbers(state.matrixFloat),
    };
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

nlohmann::json StateJson(const SharedDeviceState& state) {
    return {
        {"currentProductId", state.currentProductId},
        {"device", DeviceKind(state.currentProductId)},
        {"manufacturer", Latin1ToUtf8(FieldText(state.manufacturer, sizeof state.manufacturer))},
        {"product", Latin1ToUtf8(FieldText(state.product, sizeof state.product))},
        {"version", Latin1ToUtf8(FieldText(state.version, sizeof state.version))},
        {"deviceFlags", state.deviceFlags},
        {"deviceFlagNames", BitNames(state.deviceFlags, kDeviceFlagNames)},
        {"settings", state.settings},
        {"settingsNames", BitNames(state.settings, kSettingsNames)},
        {"auxFlags", state.auxFlags},
        {"modeSelect", state.modeSelect},
        {"sizeX", state.sizeX},
        {"sizeY", state.sizeY},
        {"matrixInt", state.matrixInt},
        {"matrixFloat", state.matrixFloat},
    };
}

std::string JsonLine(const nlohmann::json& object) {
    nlohmann::json versioned = object;
    if (versioned.is_object() && !versioned.contains("schema")) versioned["schema"] = kJsonSchema;
    // Every text went through Latin1ToUtf8, so the replacement never has to
    // act; it keeps dump() from throwing all the same.
    return versioned.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
