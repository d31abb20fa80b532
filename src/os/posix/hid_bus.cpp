// The HID bus on Linux: hidraw. A query open looks the node up in the hidraw
// catalog (os/posix/hidraw_catalog.h), which opens the node only the first
// time it sees it; attributes, capabilities and the serial number are
// answered from what it read then. Simulated paths never reach this file (os/hid_bus.cpp answers
// them).
#include "os/hid_bus.h"

#include <memory>

#include "os/hid_native.h"
#include "os/posix/hidraw_catalog.h"

namespace os {

// hidraw needs nothing loaded; the state only marks the library as usable.
struct HidLibrary::State {};

HidLibrary::HidLibrary() = default;
HidLibrary::~HidLibrary() = default;

bool HidLibrary::Load() {
    if (state == nullptr) state = std::make_unique<State>();
    return true;
}

void HidLibrary::Unload() { state.reset(); }

Guid HidLibrary::InterfaceClass() const {
    if (state == nullptr) return Guid{};
    // The class Windows gives HID interfaces, so that records look alike on both systems.
    return Guid{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

namespace {

// What a native device stands for on Linux: one top-level collection of a
// node as the catalog read it.
struct OpenCollection {
    std::shared_ptr<const posix::HidrawNode> node;
    uint32_t collection;
};

const OpenCollection& OpenOf(intptr_t native) { return *reinterpret_cast<const OpenCollection*>(native); }

}  // namespace

intptr_t OpenNativeHid(const char* path, uint32_t collection) {
    posix::HidrawCatalog& catalog = posix::SystemHidrawCatalog();
    uint32_t number = 0;
    if (!catalog.NodeNumber(path, number)) return -1;
    std::shared_ptr<const posix::HidrawNode> node = catalog.Lookup(number);
    // A node whose descriptor is broken still opens as collection 0; its
    // capabilities are then missing, as on Windows.
    if (node == nullptr || (collection != 0 && collection >= node->collections.size())) return -1;
    return reinterpret_cast<intptr_t>(new OpenCollection{std::move(node), collection});
}

void CloseNativeHid(intptr_t native) { delete reinterpret_cast<OpenCollection*>(native); }

bool ReadNativeHidAttributes(const HidLibrary::State*, intptr_t native, HidAttributes& attributes) {
    attributes = OpenOf(native).node->attributes;
    return true;
}

bool ReadNativeHidSerialNumber(const HidLibrary::State*, intptr_t native, std::string& serial) {
    serial = OpenOf(native).node->serialNumber;
    return !serial.empty();
}

bool ReadNativeHidCapabilities(const HidLibrary::State*, intptr_t native, HidCaps& caps, bool& hasContactWidth) {
    const OpenCollection& open = OpenOf(native);
    if (open.collection >= open.node->collections.size()) return false;
    caps = open.node->collections[open.collection].caps;
    hasContactWidth = open.node->collections[open.collection].hasContactWidth;
    return true;
}

}  // namespace os
