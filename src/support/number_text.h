// Reading unsigned numbers written by people: in configuration files and on
// command lines.
#pragma once

#include <cstdint>
#include <string_view>

// Reads `text` whole as a decimal number or, with a "0x" or "0X" prefix, a
// hexadecimal one. Returns false, leaving `value` alone, for an empty text,
// any other character, or a number above `maximum`.
bool ParseUnsignedNumber(std::string_view text, uint64_t maximum, uint64_t& value);
