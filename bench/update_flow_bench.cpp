// From the simulated controller's arrival on the bus to the moment the
// monitor loop enables "Update Start", over 30 plugs at random phases of the
// scanner's period (goal: at most 200 ms, median and worst). The device
// manager runs on named objects of its own, beside any manager on the
// machine. bench/update_flow.sh times the whole update from outside.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "shell/app_window.h"
#include "shell/device_link.h"
#include "shell/monitor_loop.h"
#include "shell/shell_state.h"
#include "devman/maker_vendor_id.h"
#include "devman/tv_dev_man.h"
#include "os/thread.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_host.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Notes the moment "Update Start" becomes enabled.
class ButtonWatch final : public AppWindow {
public:
    void EnableControl(int32_t control, bool enable) override {
        if (control != kUpdateStartButton) return;
        if (enable && !enabled) enabledAt = Clock::now().time_since_epoch().count();
        enabled = enable;
    }
    bool IsControlEnabled(int32_t control) override { return control == kUpdateStartButton && enabled; }
    void SetControlText(int32_t, const char*) override {}
    void ShowStatusLog(const char*, uint64_t) override {}
    void ShowProgress(int32_t) override {}
    bool AskForFirmwareFile(char*, size_t) override { return false; }
    bool AskYesNo(const char*) override { return false; }

    std::atomic<bool> enabled{false};
    std::atomic<int64_t> enabledAt{0};
};

void ArrivalToUpdateStart() {
    sim::SimConfig config;
    config.reenumerateMs = 0;
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(config, static_cast<uint16_t>(MakerVendorId));
    controller.Unplug();
    bus.Install();
    sim::SimDeviceHost host(bus);
    tvCTavikDevMan manager(ManagerObjectNames::Tagged("bench-" + std::to_string(std::random_device{}())));
    // The flows decide from the manager's own record; without it the monitor
    // loop sees no controller at all.
    DeviceManager = DeviceManagerLink{manager.deviceMutex.value, &manager.cmdOut, &manager.cmdIn, manager.sharedState,
                                      &manager.published};
    manager.StartManager();
    ButtonWatch window;
    SetMainWindow(&window);
    UseLocalFile = 1;
    WorkerThread monitor;
    monitor.Start(MonitorLoop, nullptr);

    std::vector<double> samples;
    for (int i = 0; i < 30; ++i) {
        window.enabledAt = 0;
        const Clock::time_point plugged = Clock::now();
        controller.Plug();
        while (window.enabledAt == 0 && Clock::now() - plugged < std::chrono::seconds(5)) os::SleepMs(1);
        if (window.enabledAt == 0) {
            std::printf("arrival: Update Start not enabled within 5 s\n");
            break;
        }
        samples.push_back(Milliseconds(Clock::time_point(Clock::duration(window.enabledAt.load())) - plugged));
        controller.Unplug();
        while (window.enabled) os::SleepMs(1);
        // A random phase against the scanner's period.
        os::SleepMs(static_cast<uint32_t>(std::random_device{}() % 100));
    }
    monitor.Stop();
    SetMainWindow(nullptr);
    DeviceManager = DeviceManagerLink{};
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    std::printf("arrival to Update Start: median %.1f ms, worst %.1f ms over %zu plugs (goal: at most 200 ms)\n",
                samples[samples.size() / 2], samples.back(), samples.size());
}

}  // namespace

int main() {
    ArrivalToUpdateStart();
    return 0;
}
