// Line mode's scans of the bus, grouped by location.
#include "update/line_scan.h"

#include "update/controller_places.h"
#include "devman/product_kind.h"
#include "devman/shared_device_state.h"
#include "devman/tv_dev_man.h"
#include "os/device_file.h"
#include "os/hid_identity.h"
#include "os/thread.h"
#include "support/oc_hand.h"

namespace {

// The interface of a controller in normal mode (update/controller_places.h)
// that takes the download-mode request: a command interface as the device
// manager takes one (HID with output reports and input reports longer than
// 60 bytes), or the vendor driver's write pipe.
bool TakesTheRequest(const ListedInterface& listed) {
    if (!IsNormalModeInterface(listed) || !listed.canWrite) return false;
    return !listed.isHid || (listed.outputReportLength > 0 && listed.inputReportLength > 60);
}

}  // namespace

std::vector<LineController> GroupByLocation(const std::vector<ListedInterface>& interfaces) {
    std::vector<LineController> controllers;
    for (const ListedInterface& listed : interfaces) {
        if (listed.location.empty()) continue;
        LineController* entry = nullptr;
        for (LineController& known : controllers)
            if (known.location == listed.location) entry = &known;
        if (entry == nullptr) {
            controllers.emplace_back();
            entry = &controllers.back();
            entry->location = listed.location;
        }
        entry->interfaces.push_back(listed);
        if (entry->serialNumber.empty()) entry->serialNumber = listed.serialNumber;
        if (IsBootloaderInterface(listed)) {
            entry->bootloaderPaths.push_back(listed.path);
        } else if (entry->requestPath.empty() && TakesTheRequest(listed)) {
            entry->requestPath = listed.path;
            entry->requestReportLength = listed.isHid ? static_cast<uint32_t>(listed.outputReportLength) : 0;
            entry->productId = listed.productId;
        }
    }
    return controllers;
}

const LineController* ControllerAt(const std::vector<LineController>& controllers, const std::string& location) {
    for (const LineController& controller : controllers)
        if (controller.location == location) return &controller;
    return nullptr;
}

LineBus::LineBus(const char* deviceMutexName) : table_(deviceMutexName) { table_.FilterMakerDevices(); }

std::vector<LineController> LineBus::Scan() {
    std::lock_guard guard(lock_);
    return ScanLocked();
}

std::vector<LineController> LineBus::Look(uint32_t maxAgeMs) {
    std::lock_guard guard(lock_);
    if (scanned_ && os::TickCountMs() - latestAtMs_ <= maxAgeMs) return latest_;
    return ScanLocked();
}

std::vector<LineController> LineBus::ScanLocked() {
    table_.Scan();
    std::vector<ListedInterface> interfaces;
    {
        DeviceLock lock(table_.deviceMutex.value);
        if (lock.Held()) interfaces = table_.ListInterfaces();
    }
    // A record without a path names nothing that could be opened.
    std::erase_if(interfaces, [](const ListedInterface& listed) { return listed.path.empty(); });
    latest_ = GroupByLocation(interfaces);
    latestAtMs_ = os::TickCountMs();
    scanned_ = true;
    return latest_;
}

LineIdentity LineBus::ReadIdentity(const LineController& controller) {
    LineIdentity identity;
    if (controller.requestPath.empty() || controller.requestReportLength == 0) return identity;
    OCHand_CloseHandle file{nullptr};
    file.Reset(os::OpenDeviceFile(controller.requestPath.c_str(), os::DeviceAccess::None));
    if (file.IsEmpty()) return identity;
    char text[os::kHidStringBytes];
    if (os::ReadHidString(table_.hidLibrary, file.value, os::HidString::Manufacturer, text, sizeof text))
        identity.manufacturer = text;
    if (os::ReadHidString(table_.hidLibrary, file.value, os::HidString::Product, text, sizeof text))
        identity.product = text;
    os::HidAttributes attributes;
    if (os::ReadHidAttributes(table_.hidLibrary, file.value, attributes)) {
        char version[kVersionSize];
        FormatVersion(version, sizeof version, LookupProductKind(controller.productId), attributes.versionNumber);
        identity.version = version;
    }
    return identity;
}
