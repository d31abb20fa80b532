// The public key files built into the program (the CMake setting
// BRIMLO_TRUSTED_KEYS, a list of .pub files; empty by default). Their texts
// are read like any key file's when the key ring is loaded.
#pragma once

#include <span>

struct BuiltInKey {
    const char* name;  // the file's name when it was built in
    const char* text;  // the file's whole text
};

std::span<const BuiltInKey> BuiltInKeys();
