// The application's hold on the device manager: the device mutex, the two
// command channels, the shared state block, and the manager's own record of
// what it found and published. The entry point fills it once the manager is
// constructed and empties it before the manager is destroyed; tests fill it
// with blocks and a record of their own.
//
// The shared block and the channels may be written at any moment by the
// manager or by any other process on the machine. So every decision of the
// flows (which device is current, in which mode, which file to open) reads
// `published`, which only this process's manager writes; the block serves
// what is only shown and the settings that other tools of the family set.
#pragma once

#include <cstdint>

#include "devman/command_channel.h"
#include "devman/published_device.h"
#include "devman/shared_device_state.h"
#include "os/handle.h"

struct DeviceManagerLink {
    os::NativeHandle deviceMutex = nullptr;
    NamedBlock* cmdOut = nullptr;
    NamedBlock* cmdIn = nullptr;
    SharedDeviceState* sharedState = nullptr;
    const PublishedDevice* published = nullptr;
};

extern DeviceManagerLink DeviceManager;

// The current device as this process's manager published it; 0 while no
// manager is linked.
inline int32_t CurrentProductId() {
    return DeviceManager.published ? DeviceManager.published->ProductId() : 0;
}
inline uint32_t CurrentDeviceFlags() {
    return DeviceManager.published ? DeviceManager.published->DeviceFlags() : 0;
}
// `settings` of the shared block: other tools of the family write it.
inline uint32_t CurrentSettings() {
    return DeviceManager.sharedState ? ReadSharedField(DeviceManager.sharedState->settings) : 0;
}
