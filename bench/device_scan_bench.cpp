// The scanner's own cost: the CPU time of one scan against the number of
// simulated controllers on the bus, from none to 64 (all known, so a scan only
// finds them again; the times lie on a straight line when a scan costs in
// proportion to them), and the share of one core that an idle scanner takes
// at its 100-ms period with none, 3 and 32 controllers. The target for the
// idle share is below 0.5 %.
#include <benchmark/benchmark.h>

#include <ctime>

#include "devman/maker_vendor_id.h"
#include "devman/tv_device.h"
#include "os/thread.h"
#include "sim/sim_bus.h"

namespace {

class QuietDevice final : public tvCDevice {
public:
    QuietDevice() {
        const _tvSDevVIDPID filter{MakerVendorId, 0};
        AppendElements(filters, &filter, 1);
    }
    ~QuietDevice() { scanner.Stop(); }

protected:
    void OnScanStart() override {}
    void OnDeviceAdded(_tvSDev*) override {}
    void OnDeviceRemoved(_tvSDev*) override {}
    void OnScanEnd() override {}
};

void AddControllers(sim::SimBus& bus, int64_t count) {
    for (int64_t i = 0; i < count; ++i) bus.AddController(sim::SimConfig{}, static_cast<uint16_t>(MakerVendorId));
    bus.Install();
}

void BM_Scan(benchmark::State& state) {
    sim::SimBus bus;
    AddControllers(bus, state.range(0));
    QuietDevice device;
    device.Scan();  // the first scan adds them; the timed ones find them again
    for (auto _ : state) device.Scan();
    state.counters["records"] = static_cast<double>(device.deviceTable.records.count);
}
BENCHMARK(BM_Scan)->Arg(0)->Arg(1)->Arg(3)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// The scanner thread at its own pace for a few seconds: process CPU time
// over wall time.
void BM_IdleScannerCpuShare(benchmark::State& state) {
    sim::SimBus bus;
    AddControllers(bus, state.range(0));
    QuietDevice device;
    constexpr uint32_t kRunMs = 5000;
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        const uint32_t wallStart = os::TickCountMs();
        device.scanner.Start(&tvCDevice::ScanLoop, &device);
        os::SleepMs(kRunMs);
        device.scanner.Stop();
        const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const double wallMs = static_cast<double>(os::TickCountMs() - wallStart);
        state.counters["cpu_share_percent"] = 100.0 * cpuMs / wallMs;
        state.counters["cpu_ms"] = cpuMs;
    }
}
BENCHMARK(BM_IdleScannerCpuShare)->Arg(0)->Arg(3)->Arg(32)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
