// The controllers' locations in this process's own listing.
#include "update/controller_places.h"

#include "devman/shared_device_state.h"

bool IsControllerProductId(int32_t productId) {
    return productId >= kFirstControllerProductId && productId <= kLastControllerProductId;
}

bool IsBootloaderInterface(const ListedInterface& listed) {
    return listed.isHid && listed.productId == kBootloaderProductId;
}

bool IsNormalModeInterface(const ListedInterface& listed) {
    if (!listed.isHid) return listed.productId == kPipeProductId;
    return IsControllerProductId(listed.productId);
}

bool NormalModeAt(const PublishedDevice& device, std::string_view location) {
    for (const ListedInterface& listed : device.InterfacesAt(location))
        if (IsNormalModeInterface(listed)) return true;
    return false;
}

std::vector<ListedInterface> BootloadersAt(const PublishedDevice& device, std::string_view location) {
    std::vector<ListedInterface> found;
    for (ListedInterface& listed : device.InterfacesAt(location))
        if (IsBootloaderInterface(listed)) found.push_back(std::move(listed));
    return found;
}

std::string LocationOf(const PublishedDevice& device, std::string_view path) {
    ListedInterface listed;
    if (path.empty() || !device.Lists(path, &listed)) return {};
    return listed.location;
}

LocationSighting SightLocations(const PublishedDevice& device) {
    LocationSighting sighting;
    for (const ListedInterface& listed : device.Snapshot().interfaces) {
        if (listed.location.empty()) continue;
        if (IsNormalModeInterface(listed)) sighting.normalMode.insert(listed.location);
        if (IsBootloaderInterface(listed)) sighting.bootloader.insert(listed.location);
    }
    return sighting;
}
