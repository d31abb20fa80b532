// Where the controllers are plugged in, as this process's own scan listed
// them (devman/published_device.h). A controller keeps its location when it
// changes mode, so the update names its controller by location: the pending
// entry, the bootloader the download opens and the controller that has to
// come back are all found here, never from what another process wrote.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devman/published_device.h"

// The one rule of what a controller shows, for every flow: in normal mode an
// HID interface of the controllers' product range, or the vendor driver's
// pipe; in download mode its bootloader, an HID interface of product id 16.
bool IsNormalModeInterface(const ListedInterface& listed);
bool IsBootloaderInterface(const ListedInterface& listed);
// Whether an HID product id is one of the controllers' in normal mode.
bool IsControllerProductId(int32_t productId);

// Whether the scan lists a controller in normal mode at `location`; never
// for an empty location.
bool NormalModeAt(const PublishedDevice& device, std::string_view location);

// The bootloader interfaces (HID, product id 16) the scan lists at
// `location`, in table order; none for an empty location.
std::vector<ListedInterface> BootloadersAt(const PublishedDevice& device, std::string_view location);

// The location of the interface the scan lists with `path`; empty when it
// lists none or the interface has no location.
std::string LocationOf(const PublishedDevice& device, std::string_view path);

// The locations of the controllers in normal mode and of the bootloaders in
// the listing now.
struct LocationSighting {
    std::set<std::string> normalMode;
    std::set<std::string> bootloader;
};
LocationSighting SightLocations(const PublishedDevice& device);
