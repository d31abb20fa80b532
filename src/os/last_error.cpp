// The calling thread's last platform failure, and its description.
#include "os/last_error.h"

#include <utility>

namespace os {
namespace {
// Each thread overwrites its own record, so no lock is needed; only the pointer to the call's name
// is kept, so that text must stay alive.
thread_local PlatformError lastError;
}

void SetLastPlatformError(const char* call, long code, std::string words) {
    lastError = PlatformError{call, code, std::move(words)};
}

PlatformError LastPlatformError() { return lastError; }

std::string DescribePlatformError(const PlatformError& failure) {
    if (failure.call == nullptr) return "no platform error";
    std::string words = failure.words;
    if (words.empty()) {
        words = SystemErrorText(failure.code);
        if (IsRefusedLink(failure.code)) words += ": a link is not followed here";
    }
    return words + " (" + failure.call + " failed, " + std::to_string(failure.code) + ")";
}

std::string DescribeLastPlatformError() { return DescribePlatformError(lastError); }

}  // namespace os
