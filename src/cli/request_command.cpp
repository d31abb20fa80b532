// brimlo-cli request: posts one request to a running device manager as any
// client does and shows its reply, or says that none came in time.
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
#include "os/thread.h"
#include "state_format.h"
#include "update/waits.h"

namespace {

struct RequestOptions {
    uint32_t code = 0;
    int8_t paramA = 0;
    int8_t paramB = 0;
    uint32_t timeoutMs = kRequestReplyWaitMs;
    bool json = false;
};

// Only these requests are answered; the others are served without a reply.
bool GetsReply(uint32_t code) {
    return code == kRequestFindProductInterface || code == kRequestFindTouchInterface ||
           code == kRequestGetCurrentDevice || code == kRequestGetInputDevice;
}

void PrintReply(const RequestOptions& options, const ReplyRead& reply, const std::string& path) {
    if (options.json) {
        const nlohmann::json line = {{"event", "reply"}, {"code", reply.code}, {"path", Latin1ToUtf8(path)},
                                     {"reportLength", reply.value}};
        std::printf("%s\n", JsonLine(line).c_str());
    } else {
        std::printf("reply: %u\npath: %s\nreportLength: %u\n", static_cast<unsigned>(reply.code),
                    QuotedText(path).c_str(), static_cast<unsigned>(reply.value));
    }
}

// Posts the request, after dropping a message still waiting in cmdIn: it
// came before this request, so it cannot be its reply.
bool PostAfterStaleMessage(ManagerClient& client, const RequestOptions& options) {
    DeviceLock lock(client.deviceMutex.value);
    ReplyRead stale{};
    std::string ignored;
    client.TakeMessage(stale, ignored);
    return PostRequest(client.deviceMutex.value, client.cmdOut, static_cast<uint16_t>(options.code), options.paramA,
                       options.paramB);
}

void PrintPosted(const RequestOptions& options) {
    if (options.json) {
        std::printf("%s\n", JsonLine({{"event", "posted"}, {"code", options.code}}).c_str());
    } else {
        std::printf("request %u posted; it gets no reply\n", static_cast<unsigned>(options.code));
    }
}

// Waits up to the time-out for the reply and shows it. Messages other than
// the reply (StateChanged, replies to others) are acknowledged as a client
// does and the wait goes on.
int AwaitReply(ManagerClient& client, const RequestOptions& options) {
    const uint32_t start = os::TickCountMs();
    for (;;) {
        const uint32_t elapsed = os::TickCountMs() - start;
        if (elapsed >= options.timeoutMs) break;
        const os::NativeHandle event = client.cmdIn.event;
        const os::WaitResult waited = os::WaitForAnyHandle(&event, 1, options.timeoutMs - elapsed);
        if (waited.IsFailed()) return Fail("cannot wait for the manager's reply event");
        if (!waited.IsSignalled()) continue;
        ReplyRead reply{};
        std::string path;
        if (!client.TakeMessage(reply, path) || reply.code != options.code) continue;
        if (!reply.pathFits) return Fail("the reply's device path does not end within its field");
        PrintReply(options, reply, path);
        return kExitSuccess;
    }
    if (options.json) {
        std::printf("%s\n",
                    JsonLine({{"event", "noReply"}, {"code", options.code}, {"timeoutMs", options.timeoutMs}}).c_str());
    }
    return Fail("no reply to request " + std::to_string(options.code) + " within " +
                std::to_string(options.timeoutMs) + " ms");
}

int RunRequest(const RequestOptions& options) {
    ManagerClient client;
    std::string error;
    if (!client.OpenChannels(error)) return Fail(error);
    if (!PostAfterStaleMessage(client, options)) return Fail("the request could not be posted");
    if (!GetsReply(options.code)) {
        PrintPosted(options);
        return kExitSuccess;
    }
    return AwaitReply(client, options);
}

}  // namespace

void DefineRequest(CommandSet& commands) {
    auto options = std::make_shared<RequestOptions>();
    CLI::App* command = commands.Add(
        "request", "Post a request to the running device manager and show its reply",
        "CODE [--a N] [--b N] [--timeout MS] [--json]",
        "Codes 4, 6, 7 and 8 are answered; the reply's code, device path and report length are shown, or exit code "
        "1 when none came in time. Other codes are only posted.",
        [options] { return RunRequest(*options); });
    command->add_option("CODE", options->code, "The request code, 0 to 65535")->required()->transform(NumberBetween(0, 0xFFFF));
    command->add_option("--a", options->paramA, "paramA, -128 to 255")->type_name("N")->transform(RequestByte());
    command->add_option("--b", options->paramB, "paramB, -128 to 255")->type_name("N")->transform(RequestByte());
    command->add_option("--timeout", options->timeoutMs, "Wait this long for the reply (default 1000)")
        ->type_name("MS")
        ->transform(NumberBetween(0, 86400000));
    AddJsonOption(command, options->json, "The reply as one JSON object");
}
