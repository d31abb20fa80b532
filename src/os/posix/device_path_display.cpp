// Linux: simulated paths shown as nodes under /dev/brimlo-sim/.
#include "os/device_path_display.h"

#include <algorithm>

#include "os/virtual_bus.h"

namespace os {
namespace {
constexpr std::string_view kShownPrefix = "/dev/brimlo-sim/";
}

std::string DisplayDevicePath(std::string_view path) {
    if (!IsVirtualPath(path)) return std::string(path);
    std::string shown(path.substr(kVirtualPathPrefix.size()));
    // A '/' inside would not convert back; such a path is shown as it is.
    if (shown.find('/') != std::string::npos) return std::string(path);
    std::replace(shown.begin(), shown.end(), '#', '/');
    return std::string(kShownPrefix) + shown;
}

std::string DevicePathFromDisplay(std::string_view text) {
    if (!text.starts_with(kShownPrefix)) return std::string(text);
    std::string path(text.substr(kShownPrefix.size()));
    if (path.find('#') != std::string::npos) return std::string(text);
    std::replace(path.begin(), path.end(), '/', '#');
    return std::string(kVirtualPathPrefix) + path;
}

}  // namespace os
