// libFuzzer target for what another process can put into the device
// manager's shared blocks. The first input byte picks the side:
//
//   even  the client's reading of a reply: the rest is the reply channel's
//         2048 bytes (zero-padded), the second byte the size of the client's
//         path buffer
//   odd   the service's handling of a request: bytes 1..4 are `settings`,
//         byte 5 `modeSelect`, the rest is cmdOut's 2048 bytes
//
// The manager serves one simulated controller, selected once at start-up;
// its threads never run (a restart request is left out, it only stops and
// starts them). A helper thread acknowledges replies as a client would, so
// that a reply's wait ends at its first look.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "devman/maker_vendor_id.h"
#include "devman/tv_dev_man.h"
#include "os/thread.h"
#include "os/wait.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_host.h"

namespace {

struct Harness {
    sim::SimBus bus;
    std::unique_ptr<sim::SimDeviceHost> host;
    std::unique_ptr<tvCTavikDevMan> manager;
    NamedBlock clientIn;
    std::thread acknowledger;
};

Harness* harness = nullptr;

void Acknowledger() {
    const os::NativeHandle event = harness->clientIn.event;
    for (;;) {
        if (os::WaitForAnyHandle(&event, 1, 100).IsSignalled())
            Acknowledge(harness->manager->deviceMutex.value, harness->clientIn);
    }
}

void ReadReplyFrom(const uint8_t* data, size_t size) {
    CommandChannel channel{};
    std::memcpy(&channel, data, size < sizeof channel ? size : sizeof channel);
    const size_t pathSize = size > 0 ? data[0] * 16u : 0;
    std::unique_ptr<char[]> path(pathSize > 0 ? new char[pathSize] : nullptr);
    const ReplyRead reply = ReadReply(channel, path.get(), pathSize);
    if (reply.pathFits && std::strlen(path.get()) >= pathSize) __builtin_trap();
}

void ServeRequestFrom(const uint8_t* data, size_t size) {
    tvCTavikDevMan& manager = *harness->manager;
    uint8_t head[5] = {};
    std::memcpy(head, data, size < sizeof head ? size : sizeof head);
    data += size < sizeof head ? size : sizeof head;
    size -= size < sizeof head ? size : sizeof head;
    {
        DeviceLock lock(manager.deviceMutex.value);
        std::memcpy(&manager.sharedState->settings, head, 4);
        manager.sharedState->modeSelect = head[4];
        std::memset(manager.cmdOut.view, 0, kCommandChannelSize);
        std::memcpy(manager.cmdOut.view, data, size < kCommandChannelSize ? size : kCommandChannelSize);
        if (manager.cmdOut.Channel()->code == kRequestRestartScan) return;
    }
    manager.ServeRequest();
    if (!IsAcknowledged(*manager.cmdOut.Channel())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    harness = new Harness;
    sim::SimConfig config;
    config.reportUs = 0;  // the link's pace is not what is fuzzed
    harness->bus.AddController(config, static_cast<uint16_t>(MakerVendorId));
    harness->bus.Install();
    harness->host = std::make_unique<sim::SimDeviceHost>(harness->bus);
    const std::string tag = "fuzz-" + std::to_string(std::random_device{}());
    harness->manager = std::make_unique<tvCTavikDevMan>(ManagerObjectNames::Tagged(tag));
    if (!harness->manager->IsReady()) __builtin_trap();
    OpenNamedBlock(harness->clientIn, ManagerObjectNames::Tagged(tag).cmdIn, kCommandChannelSize, true);
    const _tvSDevVIDPID filter{MakerVendorId, 0};
    AppendElements(harness->manager->filters, &filter, 1);
    harness->manager->Scan();
    if (harness->manager->currentDevice == nullptr) __builtin_trap();
    harness->acknowledger = std::thread(Acknowledger);
    harness->acknowledger.detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) == 0) {
        ReadReplyFrom(data + 1, size - 1);
    } else {
        ServeRequestFrom(data + 1, size - 1);
    }
    return 0;
}
