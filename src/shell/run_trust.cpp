// The update flow's firmware trust, kept for its threads.
#include "shell/run_trust.h"

#include <mutex>

namespace {

std::mutex trustLock;
FirmwareTrust runTrust;
std::function<void(const std::string&)> runWarn;

}  // namespace

void SetRunTrust(FirmwareTrust trust, std::function<void(const std::string&)> warn) {
    std::lock_guard guard(trustLock);
    runTrust = std::move(trust);
    runWarn = std::move(warn);
}

FirmwareTrust RunTrust() {
    std::lock_guard guard(trustLock);
    return runTrust;
}

void WarnOfTrust(const std::string& line) {
    std::function<void(const std::string&)> warn;
    {
        std::lock_guard guard(trustLock);
        warn = runWarn;
    }
    if (warn) warn(line);
}
