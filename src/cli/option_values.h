// The values brimlo-cli's options take, as CLI11 checks: each check reads
// the text, says in one phrase what is wrong with it ("70000 is not between
// 1 and 65535", "zz is not a number") and otherwise writes it back in the
// form the option's own variable is read from. The parser puts the option's
// name before the phrase ("--port: 70000 is not between 1 and 65535").
#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "firmware/download_job.h"

// A whole number from `minimum` to `maximum`, decimal or 0x hexadecimal;
// written back in decimal.
CLI::Validator NumberBetween(uint64_t minimum, uint64_t maximum);

// A text that names something, such as a --device selector: refused with
// "needs WHAT" when it is empty or holds blanks alone (an unset variable in
// a script must not mean "whatever is plugged in"); written back as given.
CLI::Validator NamingText(const std::string& what);

// A byte of a request: -128 to 127, or 128 to 255 for the byte of that
// value; written back as the signed value of the byte (-128 to 127).
CLI::Validator RequestByte();

// A region as a device lists it: "TYPE,START,LENGTH", three numbers of
// NumberBetween's form, TYPE 0 to 254 (255 ends a device's list).
CLI::Validator RegionText();

// The region of a text that passed RegionText; false for any other text.
bool ParseRegionText(const std::string& text, RegionEntry& region);
