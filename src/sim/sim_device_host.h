// Opening simulated device paths through the platform layer's device files,
// and the simulated machine values. Once a SimDeviceHost is made for a bus:
//
//   - os::OpenDeviceFile on the download-mode HID path of one of the bus's
//     controllers opens that controller's bootloader (sim/sim_bootloader.h),
//     so the firmware code runs against it unchanged;
//   - on the normal-mode HID path of an HID controller, or on a vendor-pipe
//     controller's interface path followed by "-Dravlen\PIPE0", it opens the
//     controller's normal-mode file (sim/sim_normal_file.h);
//   - os::MachineKey on "SOFTWARE\TavikTouchParam\USBActive\USB01" gives the
//     values "DeviceID" and "FirmwareVersion" of the first vendor-pipe
//     controller on the bus in normal mode whose [pipe] section gives them
//     (as strings with their terminating zero; one not given is missing).
//     Without such a controller the system's source answers.
//
// Other simulated paths, and controllers that are not on the bus in the mode
// of the path, refuse to open.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "os/machine_values.h"
#include "os/virtual_device_file.h"
#include "sim/sim_bootloader.h"
#include "sim/sim_bus.h"
#include "sim/sim_normal_file.h"

namespace sim {

class SimDeviceHost final : public os::VirtualDeviceHost, public os::VirtualMachineValues {
public:
    // Installs itself as the platform layer's virtual device host and
    // simulated machine values.
    explicit SimDeviceHost(SimBus& bus);
    // Uninstalls itself.
    ~SimDeviceHost() override;
    SimDeviceHost(const SimDeviceHost&) = delete;
    SimDeviceHost& operator=(const SimDeviceHost&) = delete;

    // The controller's bootloader, made on first use; its memory lasts as
    // long as the host.
    SimBootloader& Bootloader(SimController& controller);

    bool Open(std::string_view path, os::DeviceAccess access, std::shared_ptr<os::VirtualDeviceFile>& file) override;
    bool OpenKey(std::string_view path, std::vector<os::MachineValue>& values) override;

private:
    std::shared_ptr<SimNormalDevice> NormalDevice(SimController& controller);

    SimBus& bus_;
    std::mutex lock_;
    std::map<uint32_t, std::shared_ptr<SimBootloader>> bootloaders_;
    std::map<uint32_t, std::shared_ptr<SimNormalDevice>> normalDevices_;
};

}  // namespace sim
