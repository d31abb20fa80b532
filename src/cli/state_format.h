// How brimlo-cli shows what it reads from a running manager: the shared
// state block with every field named and its flags decoded, and the
// messages of the command channels, as text for a person or as JSON (one
// object per line, key names stable: see the README).
//
// Everything shown here came from another process. Texts are read at most
// to the end of their field; in text output '"' and every byte outside
// printable ASCII are shown as \xHH, so no control sequence reaches the
// terminal; in JSON each byte becomes the character of the same number
// (Latin-1), so the output is always valid UTF-8.
#pragma once

#include "update/outcome.h"  // kJsonSchema

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "devman/command_channel.h"
#include "devman/shared_device_state.h"
#include "support/latin1_text.h"

// The text of a field of `size` bytes, up to its first zero or its end.
std::string FieldText(const char* field, size_t size);

// `text` with '"' and every byte outside printable ASCII shown as \xHH (a
// device path's backslashes stay as they are), so that it is safe on a
// terminal.
std::string EscapedText(std::string_view text);

// EscapedText(text) in double quotes.
std::string QuotedText(std::string_view text);

// What `currentProductId` says: "none", "pipe", "download" or "hid".
const char* DeviceKind(int32_t currentProductId);

// The names of the set bits of `settings` or `deviceFlags`, in bit order;
// a bit without a name is "bitN".
std::string SettingsNames(uint32_t settings);
std::string DeviceFlagNames(uint32_t deviceFlags);

// One "name: value" line per field.
std::string StateText(const SharedDeviceState& state);

nlohmann::json StateJson(const SharedDeviceState& state);

// The object on one line, as written to standard output, with "schema":
// kJsonSchema added when it has none: every object brimlo-cli prints
// carries it (docs/json.md).
std::string JsonLine(const nlohmann::json& object);
