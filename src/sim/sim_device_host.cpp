// The simulated bus's device files.
#include "sim/sim_device_host.h"

#include "os/virtual_bus.h"

namespace sim {

SimDeviceHost::SimDeviceHost(SimBus& bus) : bus_(bus) { os::InstallVirtualDeviceHost(this); }

SimDeviceHost::~SimDeviceHost() { os::InstallVirtualDeviceHost(nullptr); }

SimBootloader& SimDeviceHost::Bootloader(SimController& controller) {
    std::lock_guard guard(lock_);
    auto& bootloader = bootloaders_[controller.Id()];
    if (bootloader == nullptr) bootloader = std::make_shared<SimBootloader>(controller);
    return *bootloader;
}

bool SimDeviceHost::Open(std::string_view path, os::DeviceAccess access, std::shared_ptr<os::VirtualDeviceFile>& file) {
    if (!os::IsVirtualPath(path)) return false;
    SimController* controller = bus_.FindController(path, SimMode::Download);
    if (controller != nullptr) file = Bootloader(*controller).Open(access);
    return true;
}

}  // namespace sim
