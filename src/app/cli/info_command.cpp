// brimlo-cli info: the controller's identity as the dialog shows it, from
// one scan of the device manager: " No Touchscreen.", " Download mode is
// activated", or the manufacturer, product and version lines. With --json,
// one object with the product id and the three texts.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "app/device_link.h"
#include "app/monitor_loop.h"
#include "cli_support.h"
#include "commands.h"
#include "object_tag.h"
#include "devman/maker_vendor_id.h"
#include "devman/tv_dev_man.h"
#include "simulation_options.h"
#include "state_format.h"

namespace {

constexpr const char* kUsage = "info [--json] [--simulate [--sim-config FILE] [--sim-state FILE]]";

}  // namespace

int RunInfo(const Arguments& arguments) {
    Arguments rest = arguments;
    SimulationOptions options;
    if (!TakeSimulationArguments(rest, kSimStateOption, options, kUsage)) return kExitUsage;
    bool json = false;
    for (const std::string& argument : rest) {
        if (argument != "--json") return Usage(kUsage);
        json = true;
    }

    SimulatedController simulation;
    std::string error;
    if (!simulation.Start(options, error)) return Fail(error);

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
