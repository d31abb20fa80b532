// The simulated bus: the simulated controllers of this process, offered to
// the platform layer through the hook of os/virtual_bus.h. Once installed,
// every device interface list shows each present controller's interface of
// its flavour and mode (sim/sim_controller.h) with its port, and a query
// open of its HID path gives its attributes, capabilities and serial number,
// exactly where the system's devices would appear. Paths are looked up in a
// table, so a scan costs in proportion to the controllers on the bus. Tests
// and `--simulate` make a bus, add controllers, install it and plug, unplug
// or switch the controllers while a scanner watches.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // `instance` names it in its paths; empty gives its id. Its location is
    // the configured one, else "sim-N" with N its id (the bus does not check
    // that locations differ: sim/sim_config.h does). The controller lives as
    // long as the bus.
    SimController& AddController(const SimConfig& config, uint16_t vendorId, SimFlavour flavour = SimFlavour::Hid,
                                 std::string instance = {});

    // Makes this bus the one the platform layer consults, or stops that.
    void Install();
    void Uninstall();

    // The controller whose HID path in `mode` is `path`, present or not;
    // nullptr when there is none.
    SimController* FindController(std::string_view path, SimMode mode);

    // The controller whose pipe interface path is `path`, present or not, of
    // whichever flavour; nullptr when there is none.
    SimController* FindPipeController(std::string_view path);

    // Every controller of the bus, present or not, in the order they were added.
    std::vector<SimController*> Controllers();

    // The first controller added at `location`, present or not; nullptr when
    // there is none.
    SimController* ControllerAt(std::string_view location);

    void ListInterfaces(os::InterfaceBus bus, std::vector<os::VirtualInterface>& interfaces) override;
    bool QueryHid(std::string_view path, os::HidQuery& query) override;
    // The soonest return of a re-enumerating controller.
    uint32_t MsUntilReturn() override;

private:
    // What a path stands for: a controller's HID interface in one mode, or
    // its pipe interface (mode Normal).
    struct PathOwner {
        SimController* controller;
        SimMode mode;
        bool hid;
    };
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
    };

    // With `lock` held: the owner of `path`, or nullptr.
    const PathOwner* OwnerLocked(std::string_view path) const;

    std::mutex lock;
    std::vector<std::unique_ptr<SimController>> controllers;
    // Every path of every controller; a path two controllers share belongs to the first.
    std::unordered_map<std::string, PathOwner, PathHash, std::equal_to<>> paths;
    bool installed = false;
};

}  // namespace sim
