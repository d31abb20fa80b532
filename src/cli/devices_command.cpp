// brimlo-cli devices: one scan of the bus, then the maker's controllers that
// it found, one row each: where the controller is plugged in (the location
// that tells controllers of one model apart, and that --device takes), its
// serial number, its mode (normal: the touch firmware runs; download: its
// bootloader waits), its model and firmware version as it tells them in
// normal mode; with -v its interfaces below it, with their paths. The
// controllers are those that update --device, read --device and info
// --device choose from (update/line_scan.h). The tables keep to 80 columns, wrapping their cells.
// With --json, one object with a list of the controllers, empty when there
// is none.
//
// It does not scan while another Brimlo holds the single-instance mutex (an
// update may be programming a controller).
#include <cstdio>
#include <memory>
#include <string>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "devman/tv_dev_man.h"
#include "update/firmware_name.h"
#include "json_result.h"
#include "object_tag.h"
#include "os/device_path_display.h"
#include "sim/simulated_controller.h"
#include "state_format.h"
#include "text_table.h"
#include "update/line_scan.h"
#include "update/single_instance.h"

namespace {

struct DevicesOptions {
    std::shared_ptr<SimulationOptions> simulation = std::make_shared<SimulationOptions>();
    bool json = false;
};

// One controller as the listing shows it; empty texts are not known.
struct ListedController {
    std::string location;
    std::string serial;
    const char* mode = "normal";
    std::string model;
    std::string version;
    std::string path;  // the interface a request or the bootloader conversation goes to
    std::vector<ListedInterface> interfaces;
};

ListedController Describe(LineBus& bus, const LineController& controller) {
    ListedController listed;
    listed.location = controller.location;
    listed.serial = controller.serialNumber;
    listed.interfaces = controller.interfaces;
    if (controller.InDownloadMode()) {
        // The bootloader tells neither model nor version.
        listed.mode = "download";
        listed.path = controller.bootloaderPaths.front();
        return listed;
    }
    listed.path = !controller.requestPath.empty() ? controller.requestPath : controller.interfaces.front().path;
    const LineIdentity identity = bus.ReadIdentity(controller);
    if (!identity.product.empty()) listed.model = ControllerModel(identity.product);
    listed.version = identity.version;
    return listed;
}

std::string ShownPath(const std::string& path) { return os::DisplayDevicePath(path); }

// A device path in JSON: its bytes as Latin-1, so the output is valid UTF-8.
std::string JsonPath(const std::string& path) { return Latin1ToUtf8(ShownPath(path)); }

const char* Access(const ListedInterface& listed) {
    if (listed.canRead && listed.canWrite) return "read/write";
    if (listed.canRead) return "read";
    if (listed.canWrite) return "write";
    return "-";
}

std::string Hex4(int32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

// A text of the table: safe on a terminal; "-" when not known.

nlohmann::json InterfaceJson(const ListedInterface& listed) {
    return {
        {"path", JsonPath(listed.path)},
        {"productId", listed.productId},
        {"kind", listed.isHid ? "hid" : "pipe"},
        {"canRead", listed.canRead},
        {"canWrite", listed.canWrite},
        {"inputReportLength", listed.isHid ? nlohmann::json(listed.inputReportLength) : nlohmann::json()},
        {"outputReportLength", listed.isHid ? nlohmann::json(listed.outputReportLength) : nlohmann::json()},
    };
}

void PrintJson(const std::vector<ListedController>& controllers) {
    nlohmann::json list = nlohmann::json::array();
    for (const ListedController& controller : controllers) {
        nlohmann::json interfaces = nlohmann::json::array();
        for (const ListedInterface& listed : controller.interfaces) interfaces.push_back(InterfaceJson(listed));
        list.push_back({
            {"location", TextOrNull(controller.location)},
            {"serial", TextOrNull(controller.serial)},
            {"mode", controller.mode},
            {"model", TextOrNull(controller.model)},
            {"version", TextOrNull(controller.version)},
            {"path", JsonPath(controller.path)},
            {"interfaces", interfaces},
        });
    }
    std::printf("%s\n", JsonLine({{"controllers", list}}).c_str());
}

// The interfaces of one controller, below its row (-v).
void PrintInterfaces(const ListedController& controller) {
    // "in" and "out": the input and output report lengths.
    std::vector<TableRow> rows{{"#", "product", "kind", "access", "in", "out", "path"}};
    for (const ListedInterface& listed : controller.interfaces) {
        rows.push_back({std::to_string(rows.size()), Hex4(listed.productId), listed.isHid ? "HID" : "pipe",
                        Access(listed), listed.isHid ? std::to_string(listed.inputReportLength) : "-",
                        listed.isHid ? std::to_string(listed.outputReportLength) : "-", EscapedText(ShownPath(listed.path))});
    }
    std::fputs(AlignedTable(rows, kTextWidth).c_str(), stdout);
}

void PrintTable(const std::vector<ListedController>& controllers) {
    if (controllers.empty()) {
        std::printf("no controllers\n");
        return;
    }
    // Device paths are long words; -v shows them, with the interfaces.
    const TableRow heading{"location", "serial", "mode", "model", "version"};
    std::vector<TableRow> rows{heading};
    for (const ListedController& controller : controllers)
        rows.push_back({TableCell(controller.location), TableCell(controller.serial), controller.mode, TableCell(controller.model),
                        TableCell(controller.version)});
    if (CurrentVerbosity() < Verbosity::Verbose) {
        std::fputs(AlignedTable(rows, kTextWidth).c_str(), stdout);
        return;
    }
    for (size_t i = 0; i < controllers.size(); ++i) {
        std::fputs(AlignedTable({heading, rows[i + 1]}, kTextWidth).c_str(), stdout);
        PrintInterfaces(controllers[i]);
    }
}

int RunDevices(const DevicesOptions& options) {
    std::string tag, error;
    if (!ObjectTag(tag, error)) return Fail(error);
    SingleInstance instance;
    if (!instance.Acquire(InstanceMutexName(tag))) return Fail(AnotherBrimloRunsMessage("devices"));
    SimulatedController simulation;
    if (!simulation.Start(*options.simulation, error)) return Fail(error);

    const ManagerObjectNames names = ManagerObjectNames::Tagged(tag);
    LineBus bus(names.deviceMutex.c_str());
    std::vector<ListedController> controllers;
    for (const LineController& controller : bus.Scan()) controllers.push_back(Describe(bus, controller));
    if (options.json)
        PrintJson(controllers);
    else
        PrintTable(controllers);
    return KeepSimulationAfterRun(simulation, "") ? kExitSuccess : kExitFailure;
}

}  // namespace

void DefineDevices(CommandSet& commands) {
    auto options = std::make_shared<DevicesOptions>();
    CLI::App* command = commands.Add(
        "devices", "Scan once and list the controllers Brimlo sees",
        "[--json] [-v] [--simulate [--sim-config FILE] [--sim-state FILE]]",
        "One row for each of the maker's controllers: its location and serial number (what --device takes), its "
        "mode (normal or download) and its model and firmware version (known in normal mode only). -v also lists "
        "each controller's interfaces with their paths. Refused while another Brimlo runs an update.",
        [options] { return RunDevices(*options); });
    AddJsonOption(command, options->json,
                  "One JSON object: \"controllers\", a list (empty when there is none) of location, serial, mode, "
                  "model, version, path and interfaces");
    command->add_flag_function(
        "-v,--verbose", [](int64_t) { SetVerbosity(Verbosity::Verbose); }, "Also list each controller's interfaces");
    AddSimulationOptions(commands, command, kSimStateOption, options->simulation);
}
