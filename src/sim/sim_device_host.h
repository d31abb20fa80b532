// Opening simulated device paths through the platform layer's device files:
// once a SimDeviceHost is made for a bus, os::OpenDeviceFile on the
// download-mode HID path of one of the bus's controllers opens that
// controller's bootloader (sim/sim_bootloader.h), so the firmware code runs
// against it unchanged. Other simulated paths, and controllers that are not
// on the bus in download mode, refuse to open.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "os/virtual_device_file.h"
#include "sim/sim_bootloader.h"
#include "sim/sim_bus.h"

namespace sim {

class SimDeviceHost final : public os::VirtualDeviceHost {
public:
    // Installs itself as the platform layer's virtual device host.
    explicit SimDeviceHost(SimBus& bus);
    // Uninstalls itself.
    ~SimDeviceHost() override;
    SimDeviceHost(const SimDeviceHost&) = delete;
    SimDeviceHost& operator=(const SimDeviceHost&) = delete;

    // The controller's bootloader, made on first use; its memory lasts as
    // long as the host.
    SimBootloader& Bootloader(SimController& controller);

    bool Open(std::string_view path, os::DeviceAccess access, std::shared_ptr<os::VirtualDeviceFile>& file) override;

private:
    SimBus& bus_;
    std::mutex lock_;
    std::map<uint32_t, std::shared_ptr<SimBootloader>> bootloaders_;
};

}  // namespace sim
