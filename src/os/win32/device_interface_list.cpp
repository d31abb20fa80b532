// Device interface lists on Windows: a SetupAPI device information set of
// the present devices with interfaces of the class, walked by index; a
// device's location from the device tree above it.
#include "os/device_interface_list.h"

#include "os/win32/windows_headers.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "os/last_error.h"
#include "os/virtual_bus.h"
#include "os/win32/location_path.h"

namespace os {
namespace {

// How far up the device tree a location is looked for: a HID collection
// lies below its USB interface and USB device, those below hubs.
constexpr int kMaxLocationSteps = 16;

// Room for a device's location paths (usually two of some 60 characters).
constexpr ULONG kLocationPathsBytes = 2048;

// The location of device `devInst` (DeviceInterfaceList::DeviceLocation):
// the location paths of the device itself or of the nearest device above it
// that has any.
bool LocationOfDevice(DEVINST devInst, std::string& location) {
    DEVINST node = devInst;
    for (int step = 0; step < kMaxLocationSteps; ++step) {
        char paths[kLocationPathsBytes];
        ULONG size = sizeof paths;
        ULONG type = 0;
        const CONFIGRET got = CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_LOCATION_PATHS, &type, paths, &size, 0);
        if (got == CR_SUCCESS)
            return type == REG_MULTI_SZ &&
                   win32::LocationFromPaths(paths, size < sizeof paths ? size : sizeof paths, location);
        // Paths that do not fit are no USB chain's.
        if (got == CR_BUFFER_SMALL) return false;
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return false;
        node = parent;
    }
    return false;
}

}  // namespace

struct DeviceInterfaceList::State {
    std::vector<VirtualInterface> simulated;  // indexes 0 .. simulated.size() - 1; the set's follow
    HDEVINFO set = INVALID_HANDLE_VALUE;
    GUID interfaceClass{};
    bool interfaceSelected = false;
    uint32_t selectedInterface = 0;
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    bool deviceSelected = false;
    uint32_t selectedDevice = 0;
    SP_DEVINFO_DATA deviceData{};

    ~State() {
        if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
    }

    uint32_t SimulatedCount() const { return static_cast<uint32_t>(simulated.size()); }
};

DeviceInterfaceList::DeviceInterfaceList() = default;
DeviceInterfaceList::~DeviceInterfaceList() = default;

bool DeviceInterfaceList::Open(InterfaceBus bus, const Guid& interfaceClass) {
    state.reset();
    auto opened = std::make_unique<State>();
    static_assert(sizeof(GUID) == sizeof(Guid));
    std::memcpy(&opened->interfaceClass, &interfaceClass, sizeof(GUID));
    opened->set = SetupDiGetClassDevsA(&opened->interfaceClass, nullptr, nullptr,
                                       DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (opened->set == INVALID_HANDLE_VALUE) {
        SetLastPlatformError("SetupDiGetClassDevsA", static_cast<long>(GetLastError()));
        return false;
    }
    if (VirtualBus* simulated = InstalledVirtualBus()) simulated->ListInterfaces(bus, opened->simulated);
    state = std::move(opened);
    return true;
}

void DeviceInterfaceList::Close() { state.reset(); }

bool DeviceInterfaceList::SelectInterface(uint32_t index) {
    if (state == nullptr) return false;
    state->interfaceSelected = false;
    if (index >= state->SimulatedCount()) {
        state->interfaceData = SP_DEVICE_INTERFACE_DATA{};
        state->interfaceData.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
        if (!SetupDiEnumDeviceInterfaces(state->set, nullptr, &state->interfaceClass,
                                         index - state->SimulatedCount(), &state->interfaceData))
            return false;
    }
    state->selectedInterface = index;
    state->interfaceSelected = true;
    return true;
}

// Windows lists every top-level collection as an interface of its own path.
uint32_t DeviceInterfaceList::InterfaceCollection() const { return 0; }

uint32_t DeviceInterfaceList::DetailSize() {
    if (state == nullptr || !state->interfaceSelected) return 0;
    if (state->selectedInterface < state->SimulatedCount()) {
        const std::string& path = state->simulated[state->selectedInterface].path;
        return path.size() < UINT32_MAX ? static_cast<uint32_t>(path.size() + 1) : 0;
    }
    DWORD required = 0;
    // The size query fails by design, telling the size it would need.
    SetupDiGetDeviceInterfaceDetailA(state->set, &state->interfaceData, nullptr, 0, &required, nullptr);
    if (required == 0) return 0;
    return required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)
               ? static_cast<uint32_t>(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
               : static_cast<uint32_t>(required);
}

const char* DeviceInterfaceList::FetchDetail(unsigned char* buffer, uint32_t size, bool selectDevice) {
    if (state == nullptr || !state->interfaceSelected || buffer == nullptr) return nullptr;
    if (state->selectedInterface < state->SimulatedCount()) {
        const std::string& path = state->simulated[state->selectedInterface].path;
        if (path.size() >= size) return nullptr;
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        if (selectDevice) {
            state->selectedDevice = state->selectedInterface;
            state->deviceSelected = true;
        }
        return reinterpret_cast<const char*>(buffer);
    }
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return nullptr;
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
    // The size field holds the size of the fixed part, not of the buffer.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailA(state->set, &state->interfaceData, detail, size, nullptr,
                                          selectDevice ? &device : nullptr))
        return nullptr;
    const size_t pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    if (std::memchr(buffer + pathOffset, 0, size - pathOffset) == nullptr) return nullptr;
    if (selectDevice) {
        state->deviceData = device;
        state->selectedDevice = state->selectedInterface;
        state->deviceSelected = true;
    }
    return detail->DevicePath;
}

bool DeviceInterfaceList::SelectDevice(uint32_t index) {
    if (state == nullptr) return false;
    state->deviceSelected = false;
    if (index >= state->SimulatedCount()) {
        state->deviceData = SP_DEVINFO_DATA{};
        state->deviceData.cbSize = sizeof(SP_DEVINFO_DATA);
        if (!SetupDiEnumDeviceInfo(state->set, index - state->SimulatedCount(), &state->deviceData)) return false;
    }
    state->selectedDevice = index;
    state->deviceSelected = true;
    return true;
}

uint32_t DeviceInterfaceList::DeviceInstance() const {
    if (state == nullptr || !state->deviceSelected) return 0;
    if (state->selectedDevice < state->SimulatedCount()) return state->simulated[state->selectedDevice].devInst;
    return state->deviceData.DevInst;
}

bool DeviceInterfaceList::DeviceLocation(std::string& location) {
    location.clear();
    if (state == nullptr || !state->deviceSelected) return false;
    if (state->selectedDevice < state->SimulatedCount()) {
        location = state->simulated[state->selectedDevice].location;
        return !location.empty();
    }
    return LocationOfDevice(state->deviceData.DevInst, location);
}

bool DeviceInterfaceList::DeviceDescription(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    if (state == nullptr || !state->deviceSelected) return false;
    if (state->selectedDevice < state->SimulatedCount()) {
        const std::string& description = state->simulated[state->selectedDevice].description;
        if (description.size() >= size) return false;
        std::memcpy(buffer, description.c_str(), description.size() + 1);
        return true;
    }
    DWORD got = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(state->set, &state->deviceData, SPDRP_DEVICEDESC, nullptr,
                                           reinterpret_cast<PBYTE>(buffer), size, &got)) {
        buffer[0] = '\0';
        return false;
    }
    // A stored text need not end in its terminator; end it inside the buffer.
    buffer[got < size ? got : size - 1] = '\0';
    return true;
}

}  // namespace os
