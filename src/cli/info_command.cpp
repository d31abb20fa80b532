// brimlo-cli info: the controller's identity as the dialog shows it, from
// one scan of the update session's device manager (shell/update_session.h):
// " No Touchscreen.", " Download mode is activated", or the manufacturer,
// product and version lines; exit code 1 when no controller is present.
// With --json, one object with the product id and the three texts, read as
// `state --json` reads them (state_format.h).
//
// While another Brimlo holds the single-instance mutex (an update, the
// dialog, a running manager), info neither scans nor publishes: a second
// manager would announce its own scan to the running update and send its
// arrival commands to a controller being programmed. It shows the running
// manager's published state instead.
#include <cstdio>
#include <memory>
#include <string>

#include "shell/monitor_loop.h"
#include "sim/simulated_controller.h"
#include "shell/update_session.h"
#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "devman/tv_dev_man.h"
#include "manager_client.h"
#include "object_tag.h"
#include "state_format.h"

namespace {

struct InfoOptions {
    std::shared_ptr<SimulationOptions> simulation = std::make_shared<SimulationOptions>();
    bool json = false;
};

int Print(int32_t productId, const SharedDeviceState& state, bool json) {
    const std::string text = WithLineFeeds(DeviceInfoText(productId, state));
    if (json) {
        const nlohmann::json object = {
            {"productId", productId},
            {"downloadMode", productId == kBootloaderProductId},
            {"manufacturer", Latin1ToUtf8(FieldText(state.manufacturer, sizeof state.manufacturer))},
            {"product", Latin1ToUtf8(FieldText(state.product, sizeof state.product))},
            {"version", Latin1ToUtf8(FieldText(state.version, sizeof state.version))},
            {"text", Latin1ToUtf8(text)},
        };
        std::printf("%s\n", JsonLine(object).c_str());
    } else {
        std::printf("%s\n", text.c_str());
    }
    if (productId == 0) return Fail("no touch-screen controller found");
    return kExitSuccess;
}

// The state another Brimlo's manager publishes.
int PrintRunningManagersState(bool json) {
    ManagerClient client;
    std::string error;
    if (!client.OpenState(error)) return Fail(AnotherBrimloRunsMessage("info"));
    const SharedDeviceState state = client.Snapshot();
    return Print(state.currentProductId, state, json);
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
        if (session.LockRefused()) return PrintRunningManagersState(options.json);
        return Fail(error);
    }
    if (!simulation.Start(*options.simulation, error)) return Fail(error);
    if (!session.OsVersionProblem().empty()) Warn(session.OsVersionProblem());
    session.ScanOnce();
    return Print(session.Device().ProductId(), session.SharedState(), options.json);
}

}  // namespace

void DefineInfo(CommandSet& commands) {
    auto options = std::make_shared<InfoOptions>();
    CLI::App* command = commands.Add("info", "Show the controller's identity, from one scan",
                                     "[--json] [--simulate [--sim-config FILE] [--sim-state FILE]]",
                                     "Beside a running Brimlo it shows that one's published state instead of "
                                     "scanning. Exit code 1 when no controller is present.",
                                     [options] { return RunInfo(*options); });
    AddJsonOption(command, options->json, "One JSON object: productId, downloadMode, manufacturer, product, version, text");
    AddSimulationOptions(commands, command, kSimStateOption, options->simulation);
}
