// The trusted keys of one brimlo-cli run: the built-in ones, the machine's
// folder and the --trusted-key files the operator names (trust/key_ring.h).
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

struct KeyRing;

// --trusted-key FILE.pub, repeatable, bound to `files`.
void AddTrustedKeyOption(CLI::App* command, std::vector<std::string>& files);

// Loads the key ring with the operator's files. Each warning of the ring is
// printed (Warn); a --trusted-key file that cannot be used fails the run:
// false after Fail printed why.
bool LoadRunKeyRing(const std::vector<std::string>& files, KeyRing& ring);
