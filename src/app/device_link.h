// The application's hold on the device manager: the device mutex, the two
// command channels and the shared state block, as the flows use them. The
// entry point fills it once the manager is constructed and empties it before
// the manager is destroyed; tests fill it with blocks of their own.
//
// The shared block may be written at any moment by the manager or by another
// process; its fields are read one at a time, each as one whole value.
#pragma once

#include <atomic>
#include <cstdint>

#include "devman/command_channel.h"
#include "devman/shared_device_state.h"
#include "os/handle.h"

struct DeviceManagerLink {
    os::NativeHandle deviceMutex = nullptr;
    NamedBlock* cmdOut = nullptr;
    NamedBlock* cmdIn = nullptr;
    SharedDeviceState* sharedState = nullptr;
};

extern DeviceManagerLink DeviceManager;

template <typename T>
T ReadSharedField(T& field) {
    return std::atomic_ref<T>(field).load();
}

// The fields the flows look at; 0 while no state block is linked.
inline int32_t CurrentProductId() {
    return DeviceManager.sharedState ? ReadSharedField(DeviceManager.sharedState->currentProductId) : 0;
}
inline uint32_t CurrentDeviceFlags() {
    return DeviceManager.sharedState ? ReadSharedField(DeviceManager.sharedState->deviceFlags) : 0;
}
inline uint32_t CurrentSettings() {
    return DeviceManager.sharedState ? ReadSharedField(DeviceManager.sharedState->settings) : 0;
}

// Product ids of the published device.
constexpr int32_t kPipeProductId = 1;           // the controller behind the vendor pipe driver
constexpr int32_t kBootloaderProductId = 16;    // a controller in download mode
constexpr int32_t kFirstControllerProductId = 256;
constexpr int32_t kLastControllerProductId = 517;
