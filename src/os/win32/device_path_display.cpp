// Windows: device paths are shown as the system writes them.
#include "os/device_path_display.h"

namespace os {

std::string DisplayDevicePath(std::string_view path) { return std::string(path); }

std::string DevicePathFromDisplay(std::string_view text) { return std::string(text); }

}  // namespace os
