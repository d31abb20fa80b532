// The machine's trusted keys on Linux: in /etc, where only root writes.
#include "trust/key_ring.h"

KeyLocations MachineKeyLocations() { return {"/etc/brimlo/trusted-keys.d", "/etc/brimlo/revoked-keys"}; }

std::string MachineSettingsFile() { return "/etc/brimlo/brimlo.conf"; }
