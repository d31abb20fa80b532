// The simulated bus: listing and querying the present controllers, and
// finding one by path or location.
#include "sim/sim_bus.h"

#include <algorithm>

#include "os/wait.h"

namespace sim {
namespace {

constexpr uint16_t kVendorDefinedPage = 0xFF00;

}  // namespace

// The platform layer holds a plain pointer to this bus from Install on, so it has to be withdrawn
// before the members go.
SimBus::~SimBus() { Uninstall(); }

SimController& SimBus::AddController(const SimConfig& config, uint16_t vendorId, SimFlavour flavour,
                                     std::string instance) {
    std::lock_guard guard(lock);
    // Controllers are never removed, so the count plus one is a fresh id: the first gets 1, the
    // second 2.
    const auto id = static_cast<uint32_t>(controllers.size() + 1);
    // Each controller shares the bus's own mutex, so its Locked methods can be called from here
    // with `lock` held. Holding them by unique_ptr keeps their addresses fixed while the vector
    // grows, which the path table and the returned reference rely on.
    controllers.push_back(std::make_unique<SimController>(lock, id, vendorId, flavour, config, std::move(instance)));
    SimController& added = *controllers.back();
    // The paths of both modes and of the pipe go in at once, so plugging or a mode switch never
    // touches the table; lookups check the current state instead. try_emplace leaves an existing
    // entry alone, which is how the first controller keeps a shared path.
    paths.try_emplace(added.HidPath(SimMode::Normal), PathOwner{&added, SimMode::Normal, true});
    paths.try_emplace(added.HidPath(SimMode::Download), PathOwner{&added, SimMode::Download, true});
    paths.try_emplace(added.PipeInterfacePath(), PathOwner{&added, SimMode::Normal, false});
    return added;
}

const SimBus::PathOwner* SimBus::OwnerLocked(std::string_view path) const {
    const auto found = paths.find(path);
    return found == paths.end() ? nullptr : &found->second;
}

void SimBus::Install() {
    os::InstallVirtualBus(this);
    installed = true;
}

void SimBus::Uninstall() {
    if (!installed) return;
    // Another bus may have been installed since; that one stays in place.
    if (os::InstalledVirtualBus() == this) os::InstallVirtualBus(nullptr);
    installed = false;
}

SimController* SimBus::FindController(std::string_view path, SimMode mode) {
    std::lock_guard guard(lock);
    const PathOwner* owner = OwnerLocked(path);
    // One table serves all kinds of path, so a pipe path, or the HID path of the other mode, is
    // found but must still give nullptr.
    return owner != nullptr && owner->hid && owner->mode == mode ? owner->controller : nullptr;
}

SimController* SimBus::FindPipeController(std::string_view path) {
    std::lock_guard guard(lock);
    const PathOwner* owner = OwnerLocked(path);
    return owner != nullptr && !owner->hid ? owner->controller : nullptr;
}

SimController* SimBus::ControllerAt(std::string_view location) {
    std::lock_guard guard(lock);
    for (const auto& controller : controllers)
        if (controller->Location() == location) return controller.get();
    return nullptr;
}

std::vector<SimController*> SimBus::Controllers() {
    std::lock_guard guard(lock);
    std::vector<SimController*> all;
    for (const auto& controller : controllers) all.push_back(controller.get());
    return all;
}

void SimBus::ListInterfaces(os::InterfaceBus bus, std::vector<os::VirtualInterface>& interfaces) {
    std::lock_guard guard(lock);
    for (const auto& controller : controllers) {
        if (!controller->PresentLocked()) continue;
        // A present controller is listed on one of the two buses, never on both.
        const bool showsHid = controller->ShowsHidLocked();
        if (bus == os::InterfaceBus::Hid && showsHid)
            interfaces.push_back({controller->HidPath(controller->mode), controller->Description(), controller->id,
                                  controller->location});
        else if (bus == os::InterfaceBus::VendorPipe && !showsHid)
            interfaces.push_back({controller->PipeInterfacePath(), controller->Description(), controller->id,
                                  controller->location});
    }
}

uint32_t SimBus::MsUntilReturn() {
    std::lock_guard guard(lock);
    uint32_t soonest = os::kWaitInfinite;
    for (const auto& controller : controllers) soonest = std::min(soonest, controller->MsUntilReturnLocked());
    return soonest;
}

bool SimBus::QueryHid(std::string_view path, os::HidQuery& query) {
    std::lock_guard guard(lock);
    const PathOwner* owner = OwnerLocked(path);
    if (owner == nullptr || !owner->hid) return false;
    SimController* controller = owner->controller;
    // The table also knows paths that are not on the bus now: after a switch to download mode, the
    // normal-mode path still has its owner but the query must fail.
    if (!controller->PresentLocked() || !controller->ShowsHidLocked() || controller->mode != owner->mode) return false;
    const bool normal = controller->mode == SimMode::Normal;
    query = os::HidQuery{};
    query.attributes.vendorId = controller->vendorId;
    query.attributes.productId = normal ? controller->config.productId : kDownloadModeProductId;
    query.attributes.versionNumber = normal ? controller->version : 0;
    query.caps.usagePage = kVendorDefinedPage;
    query.caps.usage = 1;
    query.caps.inputReportByteLength = controller->InputLengthLocked();
    query.caps.outputReportByteLength = controller->OutputLengthLocked();
    query.serialNumber = controller->config.serialNumber;
    return true;
}

}  // namespace sim
