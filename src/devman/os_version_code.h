// The operating-system code that the device manager publishes and sends to
// touch controllers (command 0xA1), from what the system reports.
#pragma once

#include <cstdint>

#include "os/os_version.h"

// The code for what the system reported (Windows: 1 for 95 ... 13 for 7,
// and 7 for every later version; 0 when no version could be read).
int32_t OsVersionCodeFor(const os::OsVersion& version);
