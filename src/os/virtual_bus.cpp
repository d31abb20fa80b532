// The installed simulated bus.
#include "os/virtual_bus.h"

#include <atomic>

namespace os {
namespace {
// Keeps the one bus pointer in an atomic, so that threads can look it up without a lock.
std::atomic<VirtualBus*> installed{nullptr};
}

bool IsVirtualPath(std::string_view path) { return path.starts_with(kVirtualPathPrefix); }

void InstallVirtualBus(VirtualBus* bus) { installed.store(bus); }

VirtualBus* InstalledVirtualBus() { return installed.load(); }

}  // namespace os
