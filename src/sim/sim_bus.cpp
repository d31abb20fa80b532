// The simulated bus: listing and querying the present controllers.
#include "sim/sim_bus.h"

namespace sim {
namespace {

constexpr uint16_t kVendorDefinedPage = 0xFF00;

}  // namespace

SimBus::~SimBus() { Uninstall(); }

SimController& SimBus::AddController(const SimConfig& config, uint16_t vendorId, SimFlavour flavour,
                                     std::string instance) {
    std::lock_guard guard(lock);
    const auto id = static_cast<uint32_t>(controllers.size() + 1);
    controllers.push_back(std::make_unique<SimController>(lock, id, vendorId, flavour, config, std::move(instance)));
    return *controllers.back();
}

void SimBus::Install() {
    os::InstallVirtualBus(this);
    installed = true;
}

void SimBus::Uninstall() {
    if (!installed) return;
    if (os::InstalledVirtualBus() == this) os::InstallVirtualBus(nullptr);
    installed = false;
}

SimController* SimBus::FindController(std::string_view path, SimMode mode) {
    std::lock_guard guard(lock);
    for (const auto& controller : controllers) {
        if (controller->HidPath(mode) == path) return controller.get();
    }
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
        const bool showsHid = controller->ShowsHidLocked();
        if (bus == os::InterfaceBus::Hid && showsHid)
            interfaces.push_back({controller->HidPath(controller->mode), controller->Description(), controller->id});
        else if (bus == os::InterfaceBus::VendorPipe && !showsHid)
            interfaces.push_back({controller->PipeInterfacePath(), controller->Description(), controller->id});
    }
}

bool SimBus::QueryHid(std::string_view path, os::HidQuery& query) {
    std::lock_guard guard(lock);
    for (const auto& controller : controllers) {
        if (!controller->PresentLocked()) continue;
        if (!controller->ShowsHidLocked() || controller->HidPath(controller->mode) != path) continue;
        const bool normal = controller->mode == SimMode::Normal;
        query = os::HidQuery{};
        query.attributes.vendorId = controller->vendorId;
        query.attributes.productId = normal ? controller->config.productId : kDownloadModeProductId;
        query.attributes.versionNumber = normal ? controller->version : 0;
        query.caps.usagePage = kVendorDefinedPage;
        query.caps.usage = 1;
        query.caps.inputReportByteLength = controller->InputLengthLocked();
        query.caps.outputReportByteLength = controller->OutputLengthLocked();
        return true;
    }
    return false;
}

}  // namespace sim
