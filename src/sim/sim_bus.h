// The simulated bus: the simulated controllers of this process, offered to
// the platform layer through the hook of os/virtual_bus.h. Once installed,
// every device interface list shows each present controller's interface of
// its flavour and mode (sim/sim_controller.h), and a query open of its HID
// path gives its attributes and capabilities, exactly where the system's
// devices would appear. Tests and `--simulate` make a bus, add controllers,
// install it and plug, unplug or switch the controllers while a scanner
// watches.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/virtual_bus.h"
#include "sim/sim_controller.h"

namespace sim {

class SimBus final : public os::VirtualBus {
public:
    SimBus() = default;
    // Uninstalls the bus when it is installed.
    ~SimBus();
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // Adds a controller presenting `vendorId`, plugged in and in normal mode.
    // `instance` names it in its paths (as a serial number does); empty gives
    // its id. The controller lives as long as the bus.
    SimController& AddController(const SimConfig& config, uint16_t vendorId, SimFlavour flavour = SimFlavour::Hid,
                                 std::string instance = {});

    // Makes this bus the one the platform layer consults, or stops that.
    void Install();
    void Uninstall();

    // The controller whose HID path in `mode` is `path`, present or not;
    // nullptr when there is none.
    SimController* FindController(std::string_view path, SimMode mode);

    // Every controller of the bus, present or not, in the order they were added.
    std::vector<SimController*> Controllers();

    void ListInterfaces(os::InterfaceBus bus, std::vector<os::VirtualInterface>& interfaces) override;
    bool QueryHid(std::string_view path, os::HidQuery& query) override;

private:
    std::mutex lock;
    std::vector<std::unique_ptr<SimController>> controllers;
    bool installed = false;
};

}  // namespace sim
