// brimlo-cli watch: follows a running device manager's notifications and
// prints every StateChanged with the state that follows it, until Ctrl-C or
// SIGTERM (or, with --count N, after N of them).
#include <cstdio>
#include <memory>
#include <string>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "option_values.h"
#include "devman/tv_device.h"
#include "manager_client.h"
#include "os/wait.h"
#include "state_format.h"
#include "stop_signal.h"
#include "update/waits.h"

namespace {

struct WatchOptions {
    bool json = false;
    uint32_t count = 0;  // 0 = until stopped
};

void PrintStateChanged(const WatchOptions& options, const SharedDeviceState& state) {
    if (options.json) {
        std::printf("%s\n", JsonLine({{"event", "stateChanged"}, {"state", StateJson(state)}}).c_str());
    } else {
        std::printf("StateChanged\n%s\n", StateText(state).c_str());
    }
}

// A reply meant for some client: the watcher acknowledged it, as every
// client does with what it reads, so it says what it took.
void PrintOtherMessage(const WatchOptions& options, const ReplyRead& message, const std::string& path) {
    if (options.json) {
        std::printf("%s\n", JsonLine({{"event", "message"}, {"code", message.code}, {"path", Latin1ToUtf8(path)},
                                      {"reportLength", message.value}})
                                .c_str());
    } else {
        std::printf("message %u: path %s, reportLength %u\n\n", static_cast<unsigned>(message.code),
                    QuotedText(path).c_str(), static_cast<unsigned>(message.value));
    }
}

int RunWatch(const WatchOptions& options) {
    ManagerClient client;
    std::string error;
    if (!client.OpenChannels(error)) return Fail(error);
    InstallStopSignalHandlers();
    // A message that waits already came before the watch began: it is taken
    // and dropped, so that what follows are the changes from now on.
    ReplyRead message{};
    std::string path;
    client.TakeMessage(message, path);
    // On standard error, so that standard output holds only notifications.
    std::fprintf(stderr, "brimlo-cli: watching the device manager; Ctrl-C stops\n");

    uint32_t seen = 0;
    const os::NativeHandle event = client.cmdIn.event;
    while (!StopSignalled()) {
        const os::WaitResult waited = os::WaitForAnyHandle(&event, 1, kWatchSliceMs);
        if (waited.IsFailed()) return Fail("cannot wait for the manager's notification event");
        if (!waited.IsSignalled()) continue;

        SharedDeviceState state;
        {
            // The state is copied under the same hold of the mutex, so it is
            // the one that followed the message.
            DeviceLock lock(client.deviceMutex.value);
            if (!client.TakeMessage(message, path)) continue;
            state = client.Snapshot();
        }
        if (message.code == kNotifyStateChanged) {
            PrintStateChanged(options, state);
            ++seen;
        } else {
            PrintOtherMessage(options, message, path);
        }
        std::fflush(stdout);
        if (options.count != 0 && seen >= options.count) break;
    }
    return kExitSuccess;
}

}  // namespace

void DefineWatch(CommandSet& commands) {
    auto options = std::make_shared<WatchOptions>();
    CLI::App* command = commands.Add("watch", "Follow the running device manager's notifications until Ctrl-C",
                                     "[--json] [--count N]",
                                     "Prints every StateChanged with the state after it; acknowledges each message "
                                     "it reads, as every client does.",
                                     [options] { return RunWatch(*options); });
    AddJsonOption(command, options->json, "One JSON object per notification");
    command->add_option("--count", options->count, "End after N state changes")
        ->type_name("N")
        ->transform(NumberBetween(1, UINT32_MAX));
}
