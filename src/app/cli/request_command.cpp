// brimlo-cli request: posts one request to a running device manager as any
// client does and shows its reply, or says that none came in time.
#include <cstdio>
#include <string>

#include "cli_support.h"
#include "commands.h"
#include "devman/tv_device.h"
#include "manager_client.h"
#include "os/wait.h"
#include "os/thread.h"
#include "state_format.h"

namespace {

constexpr const char* kUsage = "request CODE [--a N] [--b N] [--timeout MS] [--json]";
// RunRequest opens the manager's channels and posts the code with its two parameters while holding
// the device mutex. For the codes GetsReply accepts it then waits on the cmdIn event until a
// message with the same code arrives or the time runs out. The outcome is printed as text or as
// one JSON line. DefineRequest ties the command line to the RequestOptions that RunRequest reads.
constexpr uint32_t kDefaultTimeoutMs = 1000;

struct RequestOptions {
    uint32_t code = 0;
    int8_t paramA = 0;
    int8_t paramB = 0;
    uint32_t timeoutMs = kDefaultTimeoutMs;
    bool json = false;
};

// A request argument: -128..127, or 128..255 for the byte of that value.
bool ParseParameter(const std::string& text, int8_t& parameter) {
    const bool negative = !text.empty() && text[0] == '-';
    uint32_t magnitude = 0;
    if (!ParseNumber(negative ? std::string_view(text).substr(1) : std::string_view(text), magnitude)) return false;
    if (negative ? magnitude > 128 : magnitude > 255) return false;
    const int value = negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
    parameter = static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
    return true;
}

bool ParseOptions(const Arguments& arguments, RequestOptions& options) {
    bool codeGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--json") {
            options.json = true;
        } else if (argument == "--a" || argument == "--b") {
            if (!hasValue || !ParseParameter(arguments[++i], argument == "--a" ? options.paramA : options.paramB))
                return false;
        } else if (argument == "--timeout") {
            if (!hasValue || !ParseNumber(arguments[++i], options.timeoutMs) || options.timeoutMs == os::kWaitInfinite)
                return false;
        } else if (!codeGiven && ParseNumber(argument, options.code) && options.code <= 0xFFFF) {
            codeGiven = true;
        } else {
            return false;
        }
    }
    return codeGiven;
}

// Only these requests are answered; the others are served without a reply.
bool GetsReply(uint32_t code) {
    // The help text in DefineRequest gives these as codes 4, 6, 7 and 8, so a change here must be
    // made there too.
    return code == kRequestFindProductInterface || code == kRequestFindTouchInterface ||
           code == kRequestGetCurrentDevice || code == kRequestGetInputDevice;
}

// A path byte outside ASCII looks different in the two forms: 0xE9 is the character é in JSON and
// \xE9 in text.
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

}  // namespace

int RunRequest(const Arguments& arguments) {
    RequestOptions options;
    if (!ParseOptions(arguments, options)) return Usage(kUsage);

    ManagerClient client;
    std::string error;
    if (!client.OpenChannels(error)) return Fail(error);

    {
        // A message still waiting in cmdIn came before this request, so it
        // cannot be its reply: it is taken and dropped before posting.
        DeviceLock lock(client.deviceMutex.value);
        ReplyRead stale{};
        std::string ignored;
        client.TakeMessage(stale, ignored);
        if (!PostRequest(client.deviceMutex.value, client.cmdOut, static_cast<uint16_t>(options.code),
                         options.paramA, options.paramB)) {
            return Fail("the request could not be posted");
        }
    }
    if (!GetsReply(options.code)) {
        if (options.json) {
            std::printf("%s\n", JsonLine({{"event", "posted"}, {"code", options.code}}).c_str());
        } else {
            std::printf("request %u posted; it gets no reply\n", static_cast<unsigned>(options.code));
        }
        return kExitSuccess;
    }

    // Messages other than the reply (StateChanged, replies to others) are
    // acknowledged as a client does and the wait goes on.
    const uint32_t start = os::TickCountMs();
    for (;;) {
        const uint32_t elapsed = os::TickCountMs() - start;
        if (elapsed >= options.timeoutMs) break;
        const os::NativeHandle event = client.cmdIn.event;
        const uint32_t waited = os::WaitForAnyHandle(&event, 1, options.timeoutMs - elapsed);
        if (waited == os::kWaitFailed) return Fail("cannot wait for the manager's reply event");
        if (waited != 0) continue;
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
