// brimlo-cli state: the shared state block of a running device manager,
// every field named, once.
#include <cstdio>
#include <memory>
#include <string>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "manager_client.h"
#include "state_format.h"

namespace {

struct StateOptions {
    bool json = false;
};

int RunState(const StateOptions& options) {
    const bool json = options.json;
    ManagerClient client;
    std::string error;
    if (!client.OpenState(error)) return Fail(error);
    const SharedDeviceState state = client.Snapshot();
    const std::string text = json ? JsonLine(StateJson(state)) + "\n" : StateText(state);
    std::fputs(text.c_str(), stdout);
    return kExitSuccess;
}

}  // namespace

void DefineState(CommandSet& commands) {
    auto options = std::make_shared<StateOptions>();
    CLI::App* command = commands.Add("state", "Show the running device manager's shared state, every field named",
                                     "[--json]", "", [options] { return RunState(*options); });
    AddJsonOption(command, options->json, "One JSON object, its keys in alphabetical order (see the README)");
}
