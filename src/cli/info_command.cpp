// brimlo-cli info: the controller's identity as the dialog shows it, from
// one scan of the update session's device manager (shell/update_session.h):
// " No Touchscreen.", " Download mode is activated", or the manufacturer,
// product and version lines; exit code 1 when no controller is present.
// When several controllers are connected it says how many, since the
// manager shows one of them; --device names the one to show (a location,
// serial number or device path, station/line_selector.h), read from the
// controller itself. With --json, one object with the controller's
// location, serial, model, path and version, the product id, the three
// texts and the count of controllers; what is not known is null, so that no
// controller never looks like one with empty texts.
//
// While another Brimlo holds the single-instance mutex (an update, the
// dialog, a running manager), info neither scans nor publishes: a second
// manager would announce its own scan to the running update and send its
// arrival commands to a controller being programmed. It shows the running
// manager's published state instead.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "devman/tv_dev_man.h"
#include "update/firmware_name.h"
#include "json_result.h"
#include "manager_client.h"
#include "object_tag.h"
#include "os/device_path_display.h"
#include "shell/monitor_loop.h"
#include "shell/update_session.h"
#include "sim/simulated_controller.h"
#include "state_format.h"
#include "station/line_selector.h"
#include "update/line_scan.h"

namespace {

struct InfoOptions {
    std::shared_ptr<SimulationOptions> simulation = std::make_shared<SimulationOptions>();
    std::string selector;
    bool json = false;
};

// What info shows of one controller; empty texts are not known.
struct Shown {
    int32_t productId = 0;  // 0: no controller
    std::string manufacturer;
    std::string product;
    std::string version;
    std::string location;
    std::string serial;
    std::string path;
    std::optional<size_t> controllers;  // how many the scan found; unknown beside a running Brimlo
    bool managersChoice = false;        // the manager chose it among them, not --device
};

template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The dialog's text for what is shown.
std::string DialogText(const Shown& shown) {
    SharedDeviceState state{};
    CopyField(state.manufacturer, shown.manufacturer);
    CopyField(state.product, shown.product);
    CopyField(state.version, shown.version);
    return WithLineFeeds(DeviceInfoText(shown.productId, state));
}

nlohmann::json Known(bool known, const std::string& text) { return known ? TextOrNull(text) : nlohmann::json(); }

int Print(const Shown& shown, bool json) {
    const bool present = shown.productId != 0;
    const bool normal = present && shown.productId != kBootloaderProductId;
    const std::string text = DialogText(shown);
    if (json) {
        const nlohmann::json object = {
            {"controllers", shown.controllers ? nlohmann::json(*shown.controllers) : nlohmann::json()},
            {"location", Known(present, shown.location)},
            {"serial", Known(present, shown.serial)},
            {"path", Known(present, shown.path.empty() ? "" : os::DisplayDevicePath(shown.path))},
            {"productId", present ? nlohmann::json(shown.productId) : nlohmann::json()},
            {"downloadMode", present ? nlohmann::json(!normal) : nlohmann::json()},
            {"manufacturer", Known(normal, shown.manufacturer)},
            {"product", Known(normal, shown.product)},
            {"model", Known(normal && !shown.product.empty(), ControllerModel(shown.product))},
            {"version", Known(normal, shown.version)},
            {"text", Latin1ToUtf8(text)},
        };
        std::printf("%s\n", JsonLine(object).c_str());
    } else {
        std::printf("%s\n", text.c_str());
        if (shown.managersChoice && shown.controllers && *shown.controllers > 1)
            std::printf("%zu controllers are connected; this is the one the device manager chose. --device "
                        "LOCATION or SERIAL shows another (brimlo-cli devices lists them).\n",
                        *shown.controllers);
    }
    if (!present) return Fail("no touch-screen controller found");
    return kExitSuccess;
}

// The state another Brimlo's manager publishes.
int PrintRunningManagersState(bool json) {
    ManagerClient client;
    std::string error;
    if (!client.OpenState(error)) return Fail(AnotherBrimloRunsMessage("info"));
    const SharedDeviceState state = client.Snapshot();
    Shown shown;
    shown.productId = state.currentProductId;
    shown.manufacturer = FieldText(state.manufacturer, sizeof state.manufacturer);
    shown.product = FieldText(state.product, sizeof state.product);
    shown.version = FieldText(state.version, sizeof state.version);
    return Print(shown, json);
}

// The controller the manager chose, with the place its scan listed for it.
Shown ManagersChoice(const UpdateSession& session, size_t controllers) {
    const SharedDeviceState& state = session.SharedState();
    const DeviceView view = session.Device().Snapshot();
    Shown shown;
    shown.productId = view.productId;
    shown.manufacturer = FieldText(state.manufacturer, sizeof state.manufacturer);
    shown.product = FieldText(state.product, sizeof state.product);
    shown.version = FieldText(state.version, sizeof state.version);
    shown.path = view.currentDevicePath;
    ListedInterface listed;
    if (session.Device().Lists(view.currentDevicePath, &listed)) {
        shown.location = listed.location;
        shown.serial = listed.serialNumber;
    }
    shown.controllers = controllers;
    shown.managersChoice = true;
    return shown;
}

// The one controller `selector` names, read from the controller itself;
// false with `error` listing what is there.
bool SelectedController(LineBus& bus, const std::vector<LineController>& seen, const std::string& selector,
                        Shown& shown, std::string& error) {
    const std::vector<size_t> matches = MatchSelector(selector, seen);
    if (matches.size() != 1) {
        error = "--device " + selector +
                (matches.empty() ? " names no controller; these are there:\n"
                                 : " names " + std::to_string(matches.size()) +
                                       " controllers; name one by location or serial number:\n") +
                ListControllers(seen);
        while (!error.empty() && error.back() == '\n') error.pop_back();
        return false;
    }
    const LineController& chosen = seen[matches.front()];
    shown.location = chosen.location;
    shown.serial = chosen.serialNumber;
    shown.controllers = seen.size();
    if (chosen.InDownloadMode()) {
        shown.productId = kBootloaderProductId;
        shown.path = chosen.bootloaderPaths.front();
        return true;
    }
    if (!chosen.InNormalMode()) {
        error = chosen.location + " shows no command interface and no bootloader";
        return false;
    }
    const LineIdentity identity = bus.ReadIdentity(chosen);
    shown.productId = chosen.productId;
    shown.manufacturer = identity.manufacturer;
    shown.product = identity.product;
    shown.version = identity.version;
    shown.path = chosen.requestPath;
    return true;
}

int RunInfo(const InfoOptions& options) {
    std::string tag, error;
    if (!ObjectTag(tag, error)) return Fail(error);
    // Declared first, so that the manager goes before the bus it scanned.
    // The simulated controller is put on the bus only once the lock is held:
    // beside another Brimlo nothing of this process scans.
    SimulatedController simulation;
    UpdateSession session;
    UpdateSession::Settings settings;
    settings.names = ManagerObjectNames::Tagged(tag);
    settings.instanceMutexName = InstanceMutexName(tag);
    settings.runFlows = false;
    if (!session.Start(settings, error)) {
        if (session.LockRefused()) {
            if (!options.selector.empty()) return Fail(AnotherBrimloRunsMessage("info --device"));
            return PrintRunningManagersState(options.json);
        }
        return Fail(error);
    }
    if (!simulation.Start(*options.simulation, error)) return Fail(error);
    if (!session.OsVersionProblem().empty()) Warn(session.OsVersionProblem());
    LineBus bus(settings.names.deviceMutex.c_str());
    const std::vector<LineController> seen = bus.Scan();
    if (!options.selector.empty()) {
        Shown shown;
        if (!SelectedController(bus, seen, options.selector, shown, error)) return Fail(error);
        return Print(shown, options.json);
    }
    session.ScanOnce();
    return Print(ManagersChoice(session, seen.size()), options.json);
}

}  // namespace

void DefineInfo(CommandSet& commands) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = commands.Add(
        "info", "Show the controller's identity, from one scan",
        "[--device SELECTOR] [--json] [--simulate [--sim-config FILE] [--sim-state FILE]]",
        "Without --device it shows the controller the device manager chooses, and says how many there are when "
        "there are several; --device shows the one with that location, serial number or device path. Beside a "
        "running Brimlo it shows that one's published state instead of scanning. Exit code 1 when no controller "
        "is present.",
        [options] { return RunInfo(*options); });
    command->add_option("--device", options->selector, "The controller: its location, serial number or device path")
        ->type_name("SELECTOR");
    AddJsonOption(command, options->json,
                  "One JSON object: controllers, location, serial, path, productId, downloadMode, manufacturer, "
                  "product, model, version, text (null when not known)");
    AddSimulationOptions(commands, command, kSimStateOption, options->simulation);
    commands.AddCheck(command, [options, command]() -> std::string {
        if (command->get_option("--device")->count() != 0 && options->selector.empty())
            return "--device: needs a location or serial number";
        return "";
    });
}
