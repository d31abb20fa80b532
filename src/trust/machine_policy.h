// What the machine's administrator allows beyond the signature rules: the
// machine-wide settings file (MachineSettingsFile, key_ring.h), section
// [Brimlo], key AllowUnsignedLocalFiles=1 lets a local file without a
// signature be written when trusted keys are set up (as --allow-unsigned
// does for one run). Only a file kept by the administrator counts
// (os/protected_file.h: on Linux owned by root, in a folder owned by root,
// neither writable by group or others; on Windows beside the program, where
// the installer puts its files); any other file there is ignored with a
// warning. Per-user state never allows anything.
#pragma once

#include <string>

struct MachinePolicy {
    bool allowUnsignedLocalFiles = false;
    std::string warning;  // why the file was ignored, when it was
};

// Reads the settings at `path` (empty: none).
MachinePolicy ReadMachinePolicy(const std::string& path);
