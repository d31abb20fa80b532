// The second process of the device manager's cross-process tests. It takes
// one command and its arguments and answers through its exit code
// (devmantest::ChildExit):
//
//   second-manager TAG             constructs a manager on the tagged names
//                                  while the test's own runs; Ok when it
//                                  opened all three blocks without creating
//                                  any, CreatedNew otherwise
//   request TAG CODE A B [PATH VALUE]
//                                  posts a request as a client does and waits
//                                  up to 2 s for the reply CODE (taking and
//                                  acknowledging every other message); Ok
//                                  when it came and, when PATH is given,
//                                  carries PATH and VALUE; TimedOut when none
//                                  came
//   hold-in-scan TAG READY         runs one scan of a device table on the
//                                  tagged device mutex and, in the middle of
//                                  it, sets the named event READY and sleeps
//                                  until it is killed
#include <cstdlib>
#include <cstring>
#include <string>

#include "child_exit.h"
#include "devman/tv_dev_man.h"
#include "os/event.h"
#include "os/named_mutex.h"
#include "os/thread.h"
#include "os/wait.h"
#include "support/oc_hand.h"

using namespace devmantest;

namespace {

int SecondManager(const std::string& tag) {
    tvCTavikDevMan manager(ManagerObjectNames::Tagged(tag));
    if (!manager.IsReady()) return kChildFailed;
    const bool opened = manager.stateBlock.createdNew == 0 && manager.cmdOut.createdNew == 0 &&
                        manager.cmdIn.createdNew == 0;
    return opened ? kChildOk : kChildCreatedNew;
}

int Request(const std::string& tag, int code, int paramA, int paramB, const char* path, int value) {
    const ManagerObjectNames names = ManagerObjectNames::Tagged(tag);
    NamedBlock cmdOut;
    NamedBlock cmdIn;
    if (OpenNamedBlock(cmdOut, names.cmdOut, kCommandChannelSize, true) == 0 ||
        OpenNamedBlock(cmdIn, names.cmdIn, kCommandChannelSize, true) == 0)
        return kChildFailed;
    if (cmdOut.createdNew != 0) return kChildCreatedNew;
    OCHand_CloseHandle mutexHolder{nullptr};
    mutexHolder.Reset(os::CreateNamedMutex(names.deviceMutex));
    const os::NativeHandle mutex = mutexHolder.value;
    if (mutex == nullptr) return kChildFailed;
    if (!PostRequest(mutex, cmdOut, static_cast<uint16_t>(code), static_cast<int8_t>(paramA),
                     static_cast<int8_t>(paramB)))
        return kChildFailed;

    const uint32_t start = os::TickCountMs();
    while (os::TickCountMs() - start < 2000) {
        const os::NativeHandle event = cmdIn.event;
        if (!os::WaitForAnyHandle(&event, 1, 100).IsSignalled()) continue;
        char text[kChannelTextSize];
        ReplyRead reply{};
        {
            DeviceLock lock(mutex);
            reply = ReadReply(*cmdIn.Channel(), text, sizeof text);
            Acknowledge(mutex, cmdIn);
        }
        if (reply.code != code) continue;
        if (path == nullptr) return kChildOk;
        return reply.pathFits && std::strcmp(text, path) == 0 && reply.value == value ? kChildOk
                                                                                        : kChildWrongContents;
    }
    return kChildTimedOut;
}

// A device table whose scan stops in its middle, the device mutex held.
class HangingScan final : public tvCDevice {
public:
    HangingScan(const std::string& mutexName, os::NativeHandle readyEvent)
        : tvCDevice(mutexName.c_str()), ready(readyEvent) {}

protected:
    void OnScanStart() override {
        os::SetEventObject(ready);
        for (;;) os::SleepMs(1000);
    }
    void OnDeviceAdded(_tvSDev*) override {}
    void OnDeviceRemoved(_tvSDev*) override {}
    void OnScanEnd() override {}

private:
    os::NativeHandle ready;
};

int HoldInScan(const std::string& tag, const char* readyName) {
    const os::NativeHandle ready = os::CreateNamedEvent(readyName, true, false);
    if (ready == nullptr) return kChildFailed;
    HangingScan device(ManagerObjectNames::Tagged(tag).deviceMutex, ready);
    device.Scan();
    return kChildFailed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return kChildFailed;
    const std::string command = argv[1];
    const std::string tag = argv[2];
    if (command == "second-manager") return SecondManager(tag);
    if (command == "request" && (argc == 6 || argc == 8))
        return Request(tag, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argc == 8 ? argv[6] : nullptr,
                       argc == 8 ? std::atoi(argv[7]) : 0);
    if (command == "hold-in-scan" && argc == 4) return HoldInScan(tag, argv[3]);
    return kChildFailed;
}
