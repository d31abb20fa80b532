// brimlo-cli devices: one scan of the device table, then the table, so that
// a user sees the interfaces Brimlo sees: the maker's HID interfaces and the
// vendor driver's pipes.
#include <cstdio>
#include <string>

#include "cli_support.h"
#include "commands.h"
#include "devman/maker_vendor_id.h"
#include "devman/tv_device.h"
#include "simulation_options.h"

namespace {

constexpr const char* kUsage = "devices [--simulate [--sim-config FILE]]";

// The table with nobody to tell: this command only scans once and prints.
// It never starts the scanner thread.
class DeviceLister final : public tvCDevice {
protected:
    void OnScanStart() override {}
    void OnDeviceAdded(_tvSDev*) override {}
    void OnDeviceRemoved(_tvSDev*) override {}
    void OnScanEnd() override {}
};

const char* Access(const _tvSDev& record) {
    if (record.canRead != 0 && record.canWrite != 0) return "read/write";
    if (record.canRead != 0) return "read";
    if (record.canWrite != 0) return "write";
    return "-";
}

const char* Text(const char* text) { return text == nullptr ? "" : text; }

}  // namespace

int RunDevices(const Arguments& arguments) {
    SimulatedController simulation;
    if (const int code = StartSimulationOnly(arguments, kUsage, simulation); code != kExitSuccess) return code;

    DeviceLister lister;
    const _tvSDevVIDPID filter{MakerVendorId, 0};
    AppendElements(lister.filters, &filter, 1);
    lister.Scan();

    DeviceLock lock(lister.deviceMutex.value);
    const OCVect<_tvSDev>& records = lister.deviceTable.records;
    std::printf("%-5s  %-6s  %-7s  %-4s  %-10s  %-5s  %-5s  %-6s  %s  %s\n", "index", "vendor", "product", "kind",
                "access", "width", "input", "output", "path", "description");
    for (uint32_t i = 0; i < records.count; ++i) {
        const _tvSDev& record = records.data[i];
        std::printf("%-5u  0x%04X  0x%04X   %-4s  %-10s  %-5s  %-5d  %-6d  %s  %s\n", i,
                    static_cast<unsigned>(record.vendorId), static_cast<unsigned>(record.productId),
                    record.isHid != 0 ? "HID" : "pipe", Access(record), record.hasContactWidth != 0 ? "yes" : "no",
                    record.inputReportLength, record.outputReportLength, Text(lister.DevicePath(&record)),
                    Text(lister.DeviceDescription(&record)));
    }
    if (records.count == 0) std::printf("no devices\n");
    return kExitSuccess;
}
