// Helpers shared by the sub-commands of brimlo-cli: messages, whole-file
// reading and writing, and number arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/hex_parser.h"

// Prints "brimlo-cli: MESSAGE" on standard error and returns kExitFailure.
int Fail(const std::string& message);

// Prints "usage: brimlo-cli USAGE" on standard error and returns kExitUsage.
int Usage(const char* usage);

// Reads the whole file into `bytes`. Returns false with `error` set when it
// cannot be opened or read, or holds more than `maxSize` bytes.
bool ReadWholeFile(const std::string& path, size_t maxSize, std::string& bytes, std::string& error);

// Writes `bytes` as the whole file. Returns false with `error` set on failure.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);

// Reads a decimal or 0x-prefixed hexadecimal number that fits 32 bits; the
// whole text must be the number.
bool ParseNumber(std::string_view text, uint32_t& value);

// "PATH: REASON" for a failed firmware check, with the decoding library's own
// failure when it is missing.
std::string FirmwareFailure(const std::string& path, const FirmwareCheck& check);
