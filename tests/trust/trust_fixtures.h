// The signature fixtures that make_signature_fixtures.sh writes before the
// trust tests run, and small helpers to read and change them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trust/minisign_file.h"

// The fixture folder's file `name`, whole; fails the test when missing.
std::string FixtureText(const std::string& name);
std::vector<uint8_t> FixtureBytes(const std::string& name);
std::string FixturePath(const std::string& name);

// Line `index` (from 0) of a minisign text, without its line end.
std::string LineOf(const std::string& text, size_t index);
// The text with line `index` replaced.
std::string WithLine(const std::string& text, size_t index, const std::string& line);

// Standard base64 with padding, for building changed signatures.
std::string EncodeBase64(const std::vector<uint8_t>& bytes);

// Adds the group order L to the little-endian scalar in bytes [32, 64) of
// `signature`, which gives the same signature in a non-canonical spelling.
void AddGroupOrder(uint8_t* signature);
