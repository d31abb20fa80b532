// brimlo-cli manager: runs the device manager in the foreground for the
// other tools on the machine, printing one line per StateChanged with the
// state it announces, until Ctrl-C or SIGTERM. Shutting down goes in the
// manager's own order: the scanner is stopped (the published device is
// cleared with one last StateChanged), then the service thread, then the
// named objects are closed. The objects are the machine's own, or tagged by
// BRIMLO_OBJECT_TAG as for every client command (manager_client.h).
#include <cstdio>
#include <memory>
#include <string>

#include "sim/simulated_controller.h"
#include "update/single_instance.h"
#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "devman/tv_dev_man.h"
#include "manager_client.h"
#include "object_tag.h"
#include "os/thread.h"
#include "state_format.h"
#include "stop_signal.h"
#include "update/waits.h"

namespace {

struct ManagerOptions {
    std::shared_ptr<SimulationOptions> simulation = std::make_shared<SimulationOptions>();
};

// One line for the state a StateChanged announces.
void PrintStateLine(const SharedDeviceState& state) {
    std::printf("state changed: device %s, product id 0x%04X, manufacturer %s, product %s, version %s, flags [%s]\n",
                DeviceKind(state.currentProductId), static_cast<unsigned>(state.currentProductId) & 0xFFFFu,
                QuotedText(FieldText(state.manufacturer, sizeof state.manufacturer)).c_str(),
                QuotedText(FieldText(state.product, sizeof state.product)).c_str(),
                QuotedText(FieldText(state.version, sizeof state.version)).c_str(),
                DeviceFlagNames(state.deviceFlags).c_str());
    std::fflush(stdout);
}

int RunManager(const ManagerOptions& options) {
    std::string tag, error;
    if (!ObjectTag(tag, error)) return Fail(error);
    // One Brimlo talks to the controllers at a time: held for the whole run.
    SingleInstance instance;
    if (!instance.Acquire(InstanceMutexName(tag))) return Fail(AnotherBrimloRunsMessage("manager"));
    SimulatedController simulation;
    if (!simulation.Start(*options.simulation, error)) return Fail(error);

    InstallStopSignalHandlers();
    tvCTavikDevMan manager(CliObjectNames());
    if (!manager.IsReady()) return Fail("the device manager cannot run: " + manager.ConstructionError());
    if (!manager.osVersionProblem.empty()) Warn(manager.osVersionProblem);
    manager.stateListener = PrintStateLine;
    if (manager.StartManager() == 0) return Fail("the device manager's threads cannot be started");
    std::printf("device manager running (operating-system code %d); Ctrl-C stops it\n", manager.osVersionCode);
    std::fflush(stdout);

    while (!StopSignalled()) os::SleepMs(kManagerStopLookMs);

    manager.StopManager();
    std::printf("device manager stopped\n");
    return kExitSuccess;
}

}  // namespace

void DefineManager(CommandSet& commands) {
    auto options = std::make_shared<ManagerOptions>();
    CLI::App* command = commands.Add("manager", "Run the device manager for other tools until Ctrl-C",
                                     "[--simulate [--sim-config FILE]]",
                                     "Prints one line per state change. Refused while another Brimlo runs.",
                                     [options] { return RunManager(*options); });
    AddSimulationOptions(commands, command, 0, options->simulation);
}
