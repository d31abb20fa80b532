// Device interface lists on Linux. The HID list is the hidraw nodes named in
// /sys/class/hidraw, in the order of their numbers, each once for every
// top-level collection it carries (the hidraw catalog tells how many); Linux
// has no vendor pipe driver, so that list holds only simulated interfaces.
#include "os/device_interface_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/posix/hidraw_catalog.h"
#include "os/virtual_bus.h"

namespace os {

namespace {

// One top-level collection of a hidraw node.
struct HidrawInterface {
    uint32_t number;      // the N of /dev/hidrawN
    uint32_t collection;  // 0, 1, ... within the node
    std::shared_ptr<const posix::HidrawNode> node;  // null when the node could not be read
};

}  // namespace

struct DeviceInterfaceList::State {
    std::vector<VirtualInterface> simulated;  // indexes 0 .. simulated.size() - 1
    std::vector<HidrawInterface> hidraw;      // after the simulated ones
    uint32_t selectedInterface = 0;
    bool interfaceSelected = false;
    uint32_t selectedDevice = 0;
    bool deviceSelected = false;
    std::string path;  // of the selected interface

    uint32_t Count() const { return static_cast<uint32_t>(simulated.size() + hidraw.size()); }
    const HidrawInterface* Hidraw(uint32_t index) const {
        return index < simulated.size() ? nullptr : &hidraw[index - simulated.size()];
    }
};

namespace {

// A node that cannot be read still gets one entry: its query open then fails
// as any failed open does, and the scan skips it.
void ListHidraw(std::vector<HidrawInterface>& interfaces) {
    posix::HidrawCatalog& catalog = posix::SystemHidrawCatalog();
    for (const uint32_t number : catalog.ListNodes()) {
        std::shared_ptr<const posix::HidrawNode> node = catalog.Lookup(number);
        const size_t collections = node != nullptr ? std::max<size_t>(node->collections.size(), 1) : 1;
        for (size_t c = 0; c < collections; ++c) interfaces.push_back({number, static_cast<uint32_t>(c), node});
    }
}

}  // namespace

DeviceInterfaceList::DeviceInterfaceList() = default;
DeviceInterfaceList::~DeviceInterfaceList() = default;

bool DeviceInterfaceList::Open(InterfaceBus bus, const Guid&) {
    state = std::make_unique<State>();
    if (VirtualBus* simulated = InstalledVirtualBus()) simulated->ListInterfaces(bus, state->simulated);
    if (bus == InterfaceBus::Hid) ListHidraw(state->hidraw);
    return true;
}

void DeviceInterfaceList::Close() { state.reset(); }

bool DeviceInterfaceList::SelectInterface(uint32_t index) {
    if (state == nullptr || index >= state->Count()) return false;
    state->selectedInterface = index;
    state->interfaceSelected = true;
    if (const HidrawInterface* node = state->Hidraw(index))
        state->path = posix::SystemHidrawCatalog().NodePath(node->number);
    else
        state->path = state->simulated[index].path;
    return true;
}

uint32_t DeviceInterfaceList::InterfaceCollection() const {
    if (state == nullptr || !state->interfaceSelected) return 0;
    const HidrawInterface* node = state->Hidraw(state->selectedInterface);
    return node != nullptr ? node->collection : 0;
}

uint32_t DeviceInterfaceList::DetailSize() {
    if (state == nullptr || !state->interfaceSelected || state->path.size() >= UINT32_MAX) return 0;
    return static_cast<uint32_t>(state->path.size() + 1);
}

const char* DeviceInterfaceList::FetchDetail(unsigned char* buffer, uint32_t size, bool selectDevice) {
    const uint32_t needed = DetailSize();
    if (needed == 0 || buffer == nullptr || size < needed) return nullptr;
    std::memcpy(buffer, state->path.c_str(), needed);
    if (selectDevice) {
        state->selectedDevice = state->selectedInterface;
        state->deviceSelected = true;
    }
    return reinterpret_cast<const char*>(buffer);
}

bool DeviceInterfaceList::SelectDevice(uint32_t index) {
    if (state == nullptr || index >= state->Count()) return false;
    state->selectedDevice = index;
    state->deviceSelected = true;
    return true;
}

uint32_t DeviceInterfaceList::DeviceInstance() const {
    if (state == nullptr || !state->deviceSelected) return 0;
    const uint32_t index = state->selectedDevice;
    if (const HidrawInterface* node = state->Hidraw(index)) return node->number;
    return state->simulated[index].devInst;
}

bool DeviceInterfaceList::DeviceLocation(std::string& location) {
    location.clear();
    if (state == nullptr || !state->deviceSelected) return false;
    const uint32_t index = state->selectedDevice;
    if (const HidrawInterface* node = state->Hidraw(index)) {
        if (node->node != nullptr) location = node->node->location;
    } else {
        location = state->simulated[index].location;
    }
    return !location.empty();
}

bool DeviceInterfaceList::DeviceDescription(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    if (state == nullptr || !state->deviceSelected) return false;
    const uint32_t index = state->selectedDevice;
    std::string description;
    if (const HidrawInterface* node = state->Hidraw(index)) {
        // The HID device's name, as its driver composed it from the device's strings.
        if (node->node == nullptr || node->node->description.empty()) return false;
        description = node->node->description;
    } else {
        description = state->simulated[index].description;
    }
    if (description.size() >= size) return false;
    std::memcpy(buffer, description.c_str(), description.size() + 1);
    return true;
}

}  // namespace os
