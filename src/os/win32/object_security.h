// The security of the named kernel objects that Brimlo shares with other
// processes (mappings, events, mutexes), possibly of other user accounts:
// every user may open, read, write, wait on and signal them; only
// Administrators and SYSTEM may change their security descriptor or owner.
// Handles to them are inheritable. Unnamed objects keep the defaults.
#pragma once

#include "os/win32/windows_headers.h"

namespace os::win32 {

// The attributes to create or open a named object with. The descriptor is
// built once per process and lives until the process ends. Returns nullptr
// when it cannot be built; the platform error then names the failed call.
SECURITY_ATTRIBUTES* NamedObjectAttributes();

}  // namespace os::win32
