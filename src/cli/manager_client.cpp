// Opening a running manager's named objects without creating any.
#include "manager_client.h"

#include <cstdlib>
#include <cstring>

#include "devman/tv_device.h"
#include "os/last_error.h"
#include "os/named_mutex.h"
#include "os/wait.h"

const char* const kNoManagerMessage = "no device manager is running (its state block does not exist)";

namespace {

// Opens an existing named block and, for a channel, its existing event.
bool OpenExistingBlock(NamedBlock& block, const std::string& name, size_t size, bool withEvent,
                       std::string& error) {
    bool missing = false;
    if (OpenExistingNamedBlock(block, name, size, withEvent, missing) == 1) return true;
    error = missing ? kNoManagerMessage : name + ": " + os::DescribeLastPlatformError();
    return false;
}

}  // namespace

ManagerObjectNames CliObjectNames() {
    const char* tag = std::getenv("BRIMLO_OBJECT_TAG");
    return tag == nullptr || *tag == '\0' ? ManagerObjectNames() : ManagerObjectNames::Tagged(tag);
}

bool ManagerClient::OpenState(std::string& error) {
    const ManagerObjectNames names = CliObjectNames();
    if (!OpenExistingBlock(stateBlock, names.stateBlock, kStateBlockSize, false, error)) return false;
    deviceMutex.Reset(os::CreateNamedMutex(names.deviceMutex));
    if (deviceMutex.value == nullptr) {
        error = names.deviceMutex + ": " + os::DescribeLastPlatformError();
        CloseNamedBlock(stateBlock);
        return false;
    }
    return true;
}

bool ManagerClient::OpenChannels(std::string& error) {
    const ManagerObjectNames names = CliObjectNames();
    if (OpenState(error) && OpenExistingBlock(cmdOut, names.cmdOut, kCommandChannelSize, true, error) &&
        OpenExistingBlock(cmdIn, names.cmdIn, kCommandChannelSize, true, error)) {
        return true;
    }
    CloseNamedBlock(cmdIn);
    CloseNamedBlock(cmdOut);
    CloseNamedBlock(stateBlock);
    deviceMutex.Reset(nullptr);
    return false;
}

SharedDeviceState ManagerClient::Snapshot() const {
    SharedDeviceState copy;
    DeviceLock lock(deviceMutex.value);
    std::memcpy(&copy, stateBlock.view, sizeof copy);
    return copy;
}

bool ManagerClient::TakeMessage(ReplyRead& message, std::string& path) {
    const os::NativeHandle event = cmdIn.event;
    DeviceLock lock(deviceMutex.value);
    if (!lock.Held() || !os::WaitForAnyHandle(&event, 1, 0).IsSignalled()) return false;
    char text[kChannelTextSize];
    message = ReadReply(*cmdIn.Channel(), text, sizeof text);
    path = message.pathFits ? text : "";
    Acknowledge(deviceMutex.value, cmdIn);
    return true;
}
