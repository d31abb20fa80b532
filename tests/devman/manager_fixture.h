// A device manager on the simulated bus, with named objects of its own and a
// client's view of its two channels. Tests drive its scans and requests on
// the test thread (Scan, ServeRequest), so that each step is finished when
// the call returns; the listener counts every StateChanged. A test that runs
// the manager's own threads reads the block as another thread would, through
// the shared-field helpers.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "devman/maker_vendor_id.h"
#include "devman/tv_dev_man.h"
#include "os/thread.h"
#include "os/wait.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_host.h"
#include "unique_names.h"

namespace devmantest {

constexpr auto kMaker = static_cast<uint16_t>(MakerVendorId);

inline sim::SimConfig Instant() {
    sim::SimConfig config;
    config.reenumerateMs = 0;
    return config;
}

inline bool IsSignalled(os::NativeHandle event) { return os::WaitForAnyHandle(&event, 1, 0).IsSignalled(); }

// Waits up to 10 s for `condition`; the time is a guard, not a measure.
template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        os::SleepMs(10);
    }
    return condition();
}

// The bytes of every report `controller` took, oldest first.
inline std::vector<std::vector<uint8_t>> Received(sim::SimController& controller) {
    std::vector<std::vector<uint8_t>> reports;
    for (const sim::SimReceivedReport& report : controller.ReceivedReports()) reports.push_back(report.bytes);
    return reports;
}

class ManagerTest {
public:
    ManagerTest() : names(ManagerObjectNames::Tagged(UniqueName("mgr").substr(7))) {
        bus.Install();
    }

    // Made after the bus is installed; the manager goes before the bus.
    tvCTavikDevMan& Manager() {
        if (managerHeld == nullptr) {
            managerHeld = std::make_unique<tvCTavikDevMan>(names);
            managerHeld->stateListener = [this](const SharedDeviceState& state) {
                ++stateChanges;
                if (ReadSharedField(state.currentProductId) == 0 && ReadSharedField(state.deviceFlags) == 0 &&
                    ReadSharedText(state.version).empty())
                    ++noDeviceChanges;
            };
            // The code of a system that every product kind suits, whatever
            // the host reports (Wine reports Windows 7, code 13).
            managerHeld->osVersionCode = 7;
            // The filter as StartManager installs it, without the threads.
            managerHeld->FilterMakerDevices();
        }
        return *managerHeld;
    }
    SharedDeviceState& State() { return *Manager().sharedState; }

    // The client's side of the channels, opened on first use.
    NamedBlock& ClientOut() {
        OpenNamedBlock(clientOut, names.cmdOut, kCommandChannelSize, true);
        return clientOut;
    }
    NamedBlock& ClientIn() {
        OpenNamedBlock(clientIn, names.cmdIn, kCommandChannelSize, true);
        return clientIn;
    }

    // Posts a request as a client does and lets the manager serve it.
    void Request(uint16_t code, int8_t paramA = 0, int8_t paramB = 0) {
        PostRequest(Manager().deviceMutex.value, ClientOut(), code, paramA, paramB);
        Manager().ServeRequest();
    }

    ManagerObjectNames names;
    sim::SimBus bus;
    sim::SimDeviceHost host{bus};
    NamedBlock clientOut;
    NamedBlock clientIn;
    // Counted by the listener, which the manager calls up to its end: both
    // outlive it.
    std::atomic<int> stateChanges{0};
    std::atomic<int> noDeviceChanges{0};  // StateChanged announcing no device: id 0, no flags, no identity
    std::unique_ptr<tvCTavikDevMan> managerHeld;
};

}  // namespace devmantest
