// brimlo-cli devices: one scan of the device table, then the table, so that
// a user sees the interfaces Brimlo sees: the maker's HID interfaces and the
// vendor driver's pipes, each with where its device is plugged in (the
// location that tells controllers of one model apart) and its serial
// number. With --json, one object per interface. It does not
// scan while another Brimlo holds the single-instance mutex (an update may be
// programming a controller).
#include <cstdio>
#include <memory>
#include <string>

#include "json_keys.h"
#include "sim/simulated_controller.h"
#include "update/single_instance.h"
#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "devman/tv_device.h"
#include "object_tag.h"
#include "os/device_path_display.h"
#include "state_format.h"
#include "text_table.h"

namespace {

struct DevicesOptions {
    std::shared_ptr<SimulationOptions> simulation = std::make_shared<SimulationOptions>();
    bool json = false;
};

const char* Access(const _tvSDev& record) {
    if (record.canRead != 0 && record.canWrite != 0) return "read/write";
    if (record.canRead != 0) return "read";
    if (record.canWrite != 0) return "write";
    return "-";
}

const char* Text(const char* text) { return text == nullptr ? "" : text; }

// A text of the table, or null in JSON when there is none.
void PrintJson(uint32_t index, const _tvSDev& record, const std::string& path, const char* description,
               const char* location, const char* serialNumber) {
    nlohmann::json object = {
        {"index", index},
        {"vendorId", record.vendorId},
        {"productId", record.productId},
        {"kind", record.isHid != 0 ? "hid" : "pipe"},
        {"canRead", record.canRead != 0},
        {"canWrite", record.canWrite != 0},
        {"contactWidth", record.hasContactWidth != 0},
        {"inputReportLength", record.inputReportLength},
        {"outputReportLength", record.outputReportLength},
        {"description", Latin1ToUtf8(Text(description))},
    };
    // An interface shows no model or version of its own: they are null.
    AddControllerKeys(object, {Text(location), Text(serialNumber), "", path, ""});
    std::printf("%s\n", JsonLine(WithSchema(std::move(object))).c_str());
}

std::string Hex4(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

// A device's texts as the table shows them: safe on a terminal; "-" for a
// location or serial number not known.
std::string Cell(const char* text) { return text == nullptr ? "-" : EscapedText(text); }

TableRow DeviceRow(uint32_t index, const _tvSDev& record, const std::string& path, const char* description,
                   const char* location, const char* serialNumber) {
    return {std::to_string(index),
            Hex4(record.vendorId),
            Hex4(record.productId),
            record.isHid != 0 ? "HID" : "pipe",
            Access(record),
            record.hasContactWidth != 0 ? "yes" : "no",
            std::to_string(record.inputReportLength),
            std::to_string(record.outputReportLength),
            Cell(location),
            Cell(serialNumber),
            EscapedText(path),
            EscapedText(Text(description))};
}

int RunDevices(const DevicesOptions& options) {
    std::string tag, error;
    if (!ObjectTag(tag, error)) return Fail(error);
    SingleInstance instance;
    if (!instance.Acquire(InstanceMutexName(tag))) return Fail(AnotherBrimloRunsMessage("devices"));
    SimulatedController simulation;
    if (!simulation.Start(*options.simulation, error)) return Fail(error);

    DeviceLister lister;
    lister.FilterMakerDevices();
    lister.Scan();

    DeviceLock lock(lister.deviceMutex.value);
    const OCVect<_tvSDev>& records = lister.deviceTable.records;
    std::vector<TableRow> rows{{"index", "vendor", "product", "kind", "access", "width", "input", "output", "location",
                                "serial", "path", "description"}};
    for (uint32_t i = 0; i < records.count; ++i) {
        const _tvSDev& record = records.data[i];
        const std::string path = os::DisplayDevicePath(Text(lister.DevicePath(&record)));
        const char* description = lister.DeviceDescription(&record);
        const char* location = lister.DeviceLocation(&record);
        const char* serialNumber = lister.DeviceSerialNumber(&record);
        if (options.json) {
            PrintJson(i, record, path, description, location, serialNumber);
            continue;
        }
        rows.push_back(DeviceRow(i, record, path, description, location, serialNumber));
    }
    if (options.json) return kExitSuccess;
    std::fputs(AlignedTable(rows).c_str(), stdout);
    if (records.count == 0) std::printf("no devices\n");
    return kExitSuccess;
}

}  // namespace

void DefineDevices(CommandSet& commands) {
    auto options = std::make_shared<DevicesOptions>();
    CLI::App* command = commands.Add("devices", "Scan once and list the interfaces Brimlo sees",
                                     "[--json] [--simulate [--sim-config FILE]]",
                                     "Lists the maker's HID interfaces and the vendor driver's pipes. Refused while "
                                     "another Brimlo runs an update.",
                                     [options] { return RunDevices(*options); });
    AddJsonOption(command, options->json, "One JSON object per interface (keys: see the README)");
    AddSimulationOptions(commands, command, 0, options->simulation);
}
