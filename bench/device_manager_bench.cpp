// The device manager as its clients feel it, with one simulated controller
// (the idle share also with 32 on the bus, as on a technician's bench):
//   - a signal that waits for an acknowledgement with nobody listening;
//   - request 7's round trip, from PostRequest to the reply read by the
//     client, with the scanner paused so that no scan holds the device mutex
//     (target: median below 1 ms);
//   - from a controller's arrival on the bus to the StateChanged that
//     publishes it, over 50 plugs, at the scanner's 100-ms period;
//   - the CPU share of one core that an idle running manager takes (target
//     below 0.5 %).
// The manager runs on named objects of its own, so a manager already
// running on the machine is left alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "devman/maker_vendor_id.h"
#include "devman/tv_dev_man.h"
#include "os/event.h"
#include "os/thread.h"
#include "os/wait.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_host.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

double Percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[index];
}

// A running manager with `controllers` simulated controllers, the last one
// added selected and published.
struct RunningManager {
    explicit RunningManager(int64_t controllers = 1)
        : names(ManagerObjectNames::Tagged("bench-" + std::to_string(std::random_device{}()))) {
        for (int64_t i = 0; i < controllers; ++i)
            controller = &bus.AddController(sim::SimConfig{}, static_cast<uint16_t>(MakerVendorId));
        bus.Install();
        manager = std::make_unique<tvCTavikDevMan>(names);
        manager->stateListener = [this](const SharedDeviceState& state) {
            int64_t none = 0;
            if (state.currentProductId != 0) published.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        };
        manager->StartManager();
        while (manager->sharedState->version[0] == '\0') os::SleepMs(10);
        // The identity's StateChanged has to finish its wait too.
        os::SleepMs(300);
    }

    ManagerObjectNames names;
    sim::SimBus bus;
    sim::SimDeviceHost host{bus};
    sim::SimController* controller = nullptr;
    std::unique_ptr<tvCTavikDevMan> manager;
    std::atomic<int64_t> published{0};
};

void BM_RequestSevenRoundTrip(benchmark::State& state) {
    RunningManager running;
    tvCTavikDevMan& manager = *running.manager;
    manager.scanner.Pause();
    NamedBlock cmdOut;
    NamedBlock cmdIn;
    OpenNamedBlock(cmdOut, running.names.cmdOut, kCommandChannelSize, true);
    OpenNamedBlock(cmdIn, running.names.cmdIn, kCommandChannelSize, true);
    os::ResetEventObject(cmdIn.event);

    constexpr int kSamples = 500;
    std::vector<double> samples;
    int missed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            const Clock::time_point start = Clock::now();
            PostRequest(manager.deviceMutex.value, cmdOut, kRequestGetCurrentDevice, 0, 0);
            const os::NativeHandle event = cmdIn.event;
            if (!os::WaitForAnyHandle(&event, 1, 1000).IsSignalled()) {
                ++missed;
                continue;
            }
            char path[kChannelTextSize];
            {
                DeviceLock lock(manager.deviceMutex.value);
                ReadReply(*cmdIn.Channel(), path, sizeof path);
                Acknowledge(manager.deviceMutex.value, cmdIn);
            }
            samples.push_back(Microseconds(Clock::now() - start));
            // The service looks for the acknowledgement every 10 ms; the next
            // request is posted once it is back in its wait.
            os::SleepMs(15);
        }
    }
    state.counters["median_us"] = Percentile(samples, 0.5);
    state.counters["p99_us"] = Percentile(samples, 0.99);
    state.counters["max_us"] = Percentile(samples, 1.0);
    state.counters["missed"] = missed;
}
BENCHMARK(BM_RequestSevenRoundTrip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A signal that waits for an acknowledgement nobody gives: it ends after
// its 100-ms limit, at the first 10-ms look past it.
void BM_SignalWithNobodyListening(benchmark::State& state) {
    NamedBlock channel;
    OpenNamedBlock(channel, "Global\\brimlo-bench-signal-" + std::to_string(std::random_device{}()),
                   kCommandChannelSize, true);
    std::vector<double> samples;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        Signal(channel, true);
        samples.push_back(Microseconds(Clock::now() - start) / 1000.0);
    }
    state.counters["min_ms"] = Percentile(samples, 0.0);
    state.counters["median_ms"] = Percentile(samples, 0.5);
    state.counters["max_ms"] = Percentile(samples, 1.0);
}
BENCHMARK(BM_SignalWithNobodyListening)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ArrivalToStateChanged(benchmark::State& state) {
    RunningManager running;
    tvCTavikDevMan& manager = *running.manager;
    constexpr int kPlugs = 50;
    std::vector<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < kPlugs; ++i) {
            running.controller->Unplug();
            while (manager.sharedState->currentProductId != 0) os::SleepMs(1);
            // Let the removal's StateChanged end its wait, and land the plug at
            // a random point of the scan period.
            os::SleepMs(150 + static_cast<uint32_t>(i * 37 % 100));
            running.published = 0;
            const Clock::time_point start = Clock::now();
            running.controller->Plug();
            while (running.published == 0) os::SleepMs(1);
            samples.push_back(Microseconds(Clock::duration(running.published.load()) - start.time_since_epoch()));
        }
    }
    state.counters["median_ms"] = Percentile(samples, 0.5) / 1000.0;
    state.counters["worst_ms"] = Percentile(samples, 1.0) / 1000.0;
}
BENCHMARK(BM_ArrivalToStateChanged)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IdleManagerCpuShare(benchmark::State& state) {
    RunningManager running(state.range(0));
    constexpr uint32_t kRunMs = 10000;
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        const uint32_t wallStart = os::TickCountMs();
        os::SleepMs(kRunMs);
        const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const double wallMs = static_cast<double>(os::TickCountMs() - wallStart);
        state.counters["cpu_share_percent"] = 100.0 * cpuMs / wallMs;
        state.counters["cpu_ms"] = cpuMs;
    }
}
BENCHMARK(BM_IdleManagerCpuShare)->Arg(1)->Arg(32)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
