// The checks of brimlo-cli's option values.
#include "option_values.h"

#include <string_view>

#include "support/number_text.h"

namespace {

// The number in `text`, or an empty message; otherwise what is wrong.
std::string ReadNumber(std::string_view text, uint64_t minimum, uint64_t maximum, uint64_t& value) {
    const std::string shown(text);
    if (!ParseUnsignedNumber(text, UINT64_MAX, value)) return shown + " is not a number";
    if (value < minimum || value > maximum)
        return shown + " is not between " + std::to_string(minimum) + " and " + std::to_string(maximum);
    return "";
}

// The three parts of "TYPE,START,LENGTH", or a message.
std::string SplitRegion(const std::string& text, uint64_t (&parts)[3]) {
    const std::string expected = text + " is not TYPE,START,LENGTH";
    const size_t first = text.find(',');
    const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos || text.find(',', second + 1) != std::string::npos) return expected;
    const std::string_view view(text);
    const std::string_view pieces[3] = {view.substr(0, first), view.substr(first + 1, second - first - 1),
                                        view.substr(second + 1)};
    const char* names[3] = {"TYPE", "START", "LENGTH"};
    const uint64_t maxima[3] = {254, UINT32_MAX, UINT32_MAX};
    for (int i = 0; i < 3; ++i) {
        const std::string wrong = ReadNumber(pieces[i], 0, maxima[i], parts[i]);
        if (!wrong.empty()) return text + ": " + names[i] + " " + wrong;
    }
    return "";
}

}  // namespace

CLI::Validator NumberBetween(uint64_t minimum, uint64_t maximum) {
    return CLI::Validator(
        [minimum, maximum](std::string& text) {
            uint64_t value = 0;
            std::string wrong = ReadNumber(text, minimum, maximum, value);
            if (wrong.empty()) text = std::to_string(value);
            return wrong;
        },
        "");
}

CLI::Validator NamingText(const std::string& what) {
    return CLI::Validator(
        [what](std::string& text) {
            const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
            return blank ? "needs " + what : std::string();
        },
        "");
}

CLI::Validator RequestByte() {
    return CLI::Validator(
        [](std::string& text) {
            const bool negative = !text.empty() && text[0] == '-';
            uint64_t magnitude = 0;
            const std::string_view digits = negative ? std::string_view(text).substr(1) : std::string_view(text);
            if (!ParseUnsignedNumber(digits, UINT64_MAX, magnitude)) return text + " is not a number";
            if (negative ? magnitude > 128 : magnitude > 255) return text + " is not between -128 and 255";
            const int value = negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
            text = std::to_string(static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF)));
            return std::string();
        },
        "");
}

CLI::Validator RegionText() {
    return CLI::Validator(
        [](std::string& text) {
            uint64_t parts[3];
            return SplitRegion(text, parts);
        },
        "");
}

bool ParseRegionText(const std::string& text, RegionEntry& region) {
    uint64_t parts[3];
    if (!SplitRegion(text, parts).empty()) return false;
    region.type = static_cast<uint8_t>(parts[0]);
    region.start = static_cast<uint32_t>(parts[1]);
    region.length = static_cast<uint32_t>(parts[2]);
    return true;
}
