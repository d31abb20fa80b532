// Device interface lists on Linux. The HID list is the hidraw nodes named in
// /sys/class/hidraw, in the order of their numbers; Linux has no vendor pipe
// driver, so that list holds only simulated interfaces.
#include "os/device_interface_list.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/posix/sysfs.h"
#include "os/virtual_bus.h"

namespace os {

struct DeviceInterfaceList::State {
    std::vector<VirtualInterface> simulated;  // indexes 0 .. simulated.size() - 1
    std::vector<uint32_t> hidraw;             // the N of each /dev/hidrawN, after the simulated ones
    uint32_t selectedInterface = 0;
    bool interfaceSelected = false;
    uint32_t selectedDevice = 0;
    bool deviceSelected = false;
    std::string path;  // of the selected interface

    uint32_t Count() const { return static_cast<uint32_t>(simulated.size() + hidraw.size()); }
};

namespace {

constexpr size_t kMaxUeventBytes = 4096;

// The N of "hidrawN"; false for any other name.
bool HidrawNumber(const char* name, uint32_t& number) {
    if (std::strncmp(name, "hidraw", 6) != 0 || name[6] == '\0') return false;
    uint64_t value = 0;
    for (const char* digit = name + 6; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*digit - '0');
        if (value > UINT32_MAX) return false;
    }
    number = static_cast<uint32_t>(value);
    return true;
}

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

void ListHidraw(std::vector<uint32_t>& numbers) {
    const std::unique_ptr<DIR, FolderCloser> folder(opendir("/sys/class/hidraw"));
    if (folder == nullptr) return;  // no hidraw support loaded: no HID interfaces
    while (const dirent* entry = readdir(folder.get())) {
        uint32_t number;
        if (HidrawNumber(entry->d_name, number)) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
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
    if (index < state->simulated.size()) state->path = state->simulated[index].path;
    else state->path = "/dev/hidraw" + std::to_string(state->hidraw[index - state->simulated.size()]);
    return true;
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
    if (index < state->simulated.size()) return state->simulated[index].devInst;
    return state->hidraw[index - state->simulated.size()];
}

bool DeviceInterfaceList::DeviceDescription(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    if (state == nullptr || !state->deviceSelected) return false;
    const uint32_t index = state->selectedDevice;
    std::string description;
    if (index < state->simulated.size()) {
        description = state->simulated[index].description;
    } else {
        // The HID device's name, as its driver composed it from the device's strings.
        const std::string uevent = "/sys/class/hidraw/hidraw" +
                                   std::to_string(state->hidraw[index - state->simulated.size()]) +
                                   "/device/uevent";
        std::string text;
        if (!posix::ReadSmallFile(uevent, kMaxUeventBytes, text) || !posix::UeventValue(text, "HID_NAME", description))
            return false;
    }
    if (description.size() >= size) return false;
    std::memcpy(buffer, description.c_str(), description.size() + 1);
    return true;
}

}  // namespace os
