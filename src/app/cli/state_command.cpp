// brimlo-cli state: the shared state block of a running device manager,
// every field named, once.
#include <cstdio>
#include <string>

#include "commands.h"
#include "cli_support.h"
#include "manager_client.h"
#include "state_format.h"

namespace {

constexpr const char* kUsage = "state [--json]";

}  // namespace

int RunState(const Arguments& arguments) {
    bool json = false;
    for (const std::string& argument : arguments) {
        if (argument != "--json") return Usage(kUsage);
        json = true;
    }
    ManagerClient client;
    std::string error;
    if (!client.OpenState(error)) return Fail(error);
    const SharedDeviceState state = client.Snapshot();
    const std::string text = json ? JsonLine(StateJson(state)) + "\n" : StateText(state);
    std::fputs(text.c_str(), stdout);
    return kExitSuccess;
}
