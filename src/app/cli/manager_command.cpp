// brimlo-cli manager: runs the device manager in the foreground for the
// other tools on the machine, printing one line per StateChanged with the
// state it announces, until Ctrl-C or SIGTERM. Shutting down goes in the
// manager's own order: the scanner is stopped (the published device is
// cleared with one last StateChanged), then the service thread, then the
// named objects are closed. The objects are the machine's own, or tagged by
// BRIMLO_OBJECT_TAG as for every client command (manager_client.h).
#include <cstdio>
#include <string>

#include "cli_support.h"
#include "commands.h"
#include "devman/tv_dev_man.h"
#include "manager_client.h"
#include "os/thread.h"
#include "simulation_options.h"
#include "state_format.h"
#include "stop_signal.h"

namespace {

constexpr const char* kUsage = "manager [--simulate [--sim-config FILE]]";
constexpr uint32_t kStopPollMs = 100;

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

}  // namespace

int RunManager(const Arguments& arguments) {
    SimulatedController simulation;
    if (const int code = StartSimulationOnly(arguments, kUsage, simulation); code != kExitSuccess) return code;

    InstallStopSignalHandlers();
    tvCTavikDevMan manager(CliObjectNames());
    if (!manager.IsReady()) return Fail("the device manager cannot run: " + manager.ConstructionError());
    manager.stateListener = PrintStateLine;
    if (manager.StartManager() == 0) return Fail("the device manager's threads cannot be started");
    std::printf("device manager running (operating-system code %d); Ctrl-C stops it\n", manager.osVersionCode);
    std::fflush(stdout);

    while (!StopSignalled()) os::SleepMs(kStopPollMs);

    manager.StopManager();
    std::printf("device manager stopped\n");
    return kExitSuccess;
}
