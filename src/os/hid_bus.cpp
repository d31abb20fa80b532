// HidDevice, the same on both systems: a path of the simulated bus is
// answered from the installed VirtualBus, any other path by the backend's
// native device (os/hid_native.h); a serial number from either is checked
// here.
#include "os/hid_bus.h"

#include "os/hid_native.h"
#include "os/virtual_bus.h"

namespace os {

bool HidDevice::Open(const HidLibrary& hidLibrary, const char* path, uint32_t collection) {
    Close();
    if (!hidLibrary.IsLoaded() || path == nullptr) return false;
    if (IsVirtualPath(path)) {
        // A simulated interface is one collection, as on Windows.
        if (collection != 0) return false;
        VirtualBus* bus = InstalledVirtualBus();
        if (bus == nullptr || !bus->QueryHid(path, virtualQuery)) return false;
        isVirtual = true;
    } else {
        native = OpenNativeHid(path, collection);
        if (native == -1) return false;
    }
    library = &hidLibrary;
    return true;
}

void HidDevice::Close() {
    if (native != -1) CloseNativeHid(native);
    native = -1;
    isVirtual = false;
    library = nullptr;
}

bool HidDevice::Attributes(HidAttributes& attributes) {
    if (isVirtual) {
        attributes = virtualQuery.attributes;
        return true;
    }
    if (native == -1) return false;
    return ReadNativeHidAttributes(library->state.get(), native, attributes);
}

bool HidDevice::Capabilities(HidCaps& caps, bool& hasContactWidth) {
    if (isVirtual) {
        caps = virtualQuery.caps;
        hasContactWidth = virtualQuery.hasContactWidth;
        return true;
    }
    if (native == -1) return false;
    return ReadNativeHidCapabilities(library->state.get(), native, caps, hasContactWidth);
}

bool HidDevice::SerialNumber(std::string& serial) {
    serial.clear();
    if (isVirtual) {
        serial = virtualQuery.serialNumber;
    } else if (native == -1 || !ReadNativeHidSerialNumber(library->state.get(), native, serial)) {
        serial.clear();
        return false;
    }
    if (IsUsableSerialNumber(serial)) return true;
    serial.clear();
    return false;
}

bool IsUsableSerialNumber(std::string_view serial) {
    if (serial.empty() || serial.size() > kMaxSerialNumberBytes) return false;
    for (const char c : serial) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

}  // namespace os
