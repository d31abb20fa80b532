// The machine's trusted keys on Windows: beside the program, where the
// installer puts them. Should the program's folder be unknown, no machine
// keys are read (never relative names, which would be read from whatever
// the current folder is).
#include "os/executable_path.h"
#include "trust/key_ring.h"

KeyLocations MachineKeyLocations() {
    const std::string folder = os::ExecutableFolder();
    if (folder.empty()) return {};
    return {folder + "\\trusted-keys", folder + "\\revoked-keys"};
}

std::string MachineSettingsFile() {
    const std::string folder = os::ExecutableFolder();
    return folder.empty() ? std::string() : folder + "\\brimlo.conf";
}
