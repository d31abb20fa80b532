// brimlo-cli info: the controller's identity as the dialog shows it, from
// one scan of the device manager: " No Touchscreen.", " Download mode is
// activated", or the manufacturer, product and version lines. With --json,
// one object with the product id and the three texts.
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/device_link.h"
#include "app/monitor_loop.h"
#include "cli_support.h"
#include "commands.h"
#include "object_tag.h"
#include "devman/tv_dev_man.h"
#include "sim/sim_device_host.h"
#include "sim/sim_state.h"
#include "simulation_options.h"

namespace {

constexpr const char* kUsage = "info [--json] [--simulate [--sim-config FILE] [--sim-state FILE]]";

std::string FieldText(const char* field, size_t size) { return std::string(field, BoundedTextLength(field, size)); }

}  // namespace

int RunInfo(const Arguments& arguments) {
    Arguments rest = arguments;
    SimulationOptions options;
    std::string error;
    if (!TakeSimulationOptions(rest, options, error)) {
        Fail(error);
        return Usage(kUsage);
    }
    bool json = false;
    std::string statePath;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--json")
            json = true;
        else if (rest[i] == "--sim-state" && i + 1 < rest.size() && options.simulate)
            statePath = rest[++i];
        else
            return Usage(kUsage);
    }

    sim::SimConfig config;
    sim::SimBus bus;
    std::unique_ptr<sim::SimDeviceHost> host;
    if (options.simulate) {
        if (!options.configPath.empty() && !sim::LoadSimConfig(options.configPath, config, error)) return Fail(error);
        sim::SimController& controller = bus.AddController(config, static_cast<uint16_t>(MakerVendorId));
        host = std::make_unique<sim::SimDeviceHost>(bus);
        if (!statePath.empty() && !sim::RestoreSimState(statePath, controller, host->Bootloader(controller), error))
            return Fail(error);
        bus.Install();
    }

    std::string tag;
    if (!ObjectTag(tag, error)) return Fail(error);
    tvCTavikDevMan manager(ManagerObjectNames::Tagged(tag));
    if (!manager.IsReady()) return Fail("the device manager cannot run: " + manager.ConstructionError());
    {
        // The manager's one filter, for a single scan without its threads.
        DeviceLock lock(manager.deviceMutex.value);
        const _tvSDevVIDPID filter{MakerVendorId, 0};
        AppendElements(manager.filters, &filter, 1);
    }
    manager.Scan();

    DeviceManager = DeviceManagerLink{manager.deviceMutex.value, &manager.cmdOut, &manager.cmdIn,
                                      manager.sharedState};
    char text[1024];
    FormatDeviceInfo(text, sizeof text);
    if (json) {
        const SharedDeviceState& state = *manager.sharedState;
        const nlohmann::json object = {
            {"productId", CurrentProductId()},
            {"downloadMode", CurrentProductId() == kBootloaderProductId},
            {"manufacturer", FieldText(state.manufacturer, sizeof state.manufacturer)},
            {"product", FieldText(state.product, sizeof state.product)},
            {"version", FieldText(state.version, sizeof state.version)},
            {"text", text},
        };
        std::printf("%s\n", object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        std::printf("%s\n", text);
    }
    DeviceManager = DeviceManagerLink{};
    return kExitSuccess;
}
