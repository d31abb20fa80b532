// How a device path is shown to a person, and which path a shown form names.
// A path of the simulated bus (os/virtual_bus.h) is written the way Windows
// writes device interface paths; on Linux it is shown in the form of a Linux
// device node instead, under /dev/brimlo-sim/ with '#' written as '/', so
// that a listing beside the real /dev/hidrawN nodes reads alike. The form
// converts back without loss, so a shown path can be given again on the
// command line. Windows shows every path as it is.
#pragma once

#include <string>
#include <string_view>

namespace os {

// The path as shown; every path but a simulated one on Linux as it is.
std::string DisplayDevicePath(std::string_view path);

// The device path that a shown form names: the simulated path for its
// Linux form, any other text as it is.
std::string DevicePathFromDisplay(std::string_view text);

}  // namespace os
