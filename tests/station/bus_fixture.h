// Interfaces as a scan lists them, for line mode's plan and choice tests.
#pragma once

#include <string>

#include "devman/published_device.h"

// A controller's command interface in normal mode (product 0x0103).
inline ListedInterface CommandAt(std::string location, std::string serial = {}) {
    return {"\\\\?\\hid#pid_0103#" + location, 0x0103, true, true, true, 65, 65, location, std::move(serial)};
}
// An interface that reads only: no command interface.
inline ListedInterface InputOnlyAt(std::string location) {
    return {"\\\\?\\hid#pid_0103&mi_00#" + location, 0x0103, true, true, false, 14, 0, location, ""};
}
// A bootloader (product 16); a controller in download mode shows no serial.
inline ListedInterface BootloaderAt(std::string location) {
    return {"\\\\?\\hid#pid_0010#" + location, 16, true, true, true, 65, 65, location, ""};
}
