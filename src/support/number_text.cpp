// Reading decimal and hexadecimal numbers.
#include "support/number_text.h"

// Picks the base from the prefix, then builds the number in a local, so a failure at any character
// leaves the caller's value untouched.
bool ParseUnsignedNumber(std::string_view text, uint64_t maximum, uint64_t& value) {
    uint64_t base = 10;
    // A bare "0x" is too short for a prefix, stays decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    uint64_t result = 0;
    for (const char c : text) {
        uint64_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint64_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<uint64_t>(c - 'A' + 10);
        else return false;
        // Checked before the multiplication, so the result cannot wrap.
        if (digit > maximum || result > (maximum - digit) / base) return false;
        // With a maximum of 255, the 6 of "256" is refused before this, as 25 exceeds (255 - 6) /
        // 10 = 24.
        result = result * base + digit;
    }
    value = result;
    return true;
}
