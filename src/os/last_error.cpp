// The calling thread's last platform failure.
#include "os/last_error.h"

namespace os {
namespace {
// Each thread overwrites its own record, so no lock is needed; only the pointer to the call's name
// is kept, so that text must stay alive.
thread_local PlatformError lastError;
}

void SetLastPlatformError(const char* call, long code) { lastError = PlatformError{call, code}; }

PlatformError LastPlatformError() { return lastError; }

std::string DescribeLastPlatformError() {
    if (lastError.call == nullptr) return "no platform error";
    return std::string(lastError.call) + " failed (" + std::to_string(lastError.code) + ")";
}

}  // namespace os
