// Device node watches: the events of this process's watches, set by the
// system's watch and by NotifyDeviceNodesChanged.
#include "os/device_node_watch.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "os/device_node_watch_native.h"
#include "os/event.h"
#include "os/virtual_bus.h"

namespace os {
namespace {

// The events of the live watches.
std::mutex& WatchesLock() {
    static std::mutex lock;
    return lock;
}

std::set<NativeHandle>& Watches() {
    static std::set<NativeHandle> events;
    return events;
}

}  // namespace

struct DeviceNodeWatch::State {
    struct Close {
        void operator()(void* handle) const { CloseNativeHandle(handle); }
    };
    std::unique_ptr<void, Close> event;
    std::unique_ptr<SystemNodeWatch> system;  // stops before the event is closed
};

DeviceNodeWatch::DeviceNodeWatch() : state_(std::make_unique<State>()) {
    state_->event.reset(CreateEventObject(false, false));
    if (state_->event == nullptr) return;
    {
        std::lock_guard guard(WatchesLock());
        Watches().insert(state_->event.get());
    }
    state_->system = WatchSystemNodes(state_->event.get());
}

DeviceNodeWatch::~DeviceNodeWatch() {
    if (state_->event == nullptr) return;
    state_->system.reset();
    std::lock_guard guard(WatchesLock());
    Watches().erase(state_->event.get());
}

NativeHandle DeviceNodeWatch::Event() const { return state_->event.get(); }

uint32_t DeviceNodeWatch::WaitMs(uint32_t timeoutMs) const {
    VirtualBus* bus = InstalledVirtualBus();
    return bus == nullptr ? timeoutMs : std::min(timeoutMs, bus->MsUntilReturn());
}

void NotifyDeviceNodesChanged() {
    std::lock_guard guard(WatchesLock());
    for (NativeHandle event : Watches()) SetEventObject(event);
}

}  // namespace os
