// The run's trust choices, set once by a front end or loaded on first use.
#include "shell/run_trust.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace {

std::mutex trustLock;
std::optional<RunTrust> runTrust;

RunTrust DefaultTrust() {
    RunTrust trust;
    std::string error;
    // Without command-line files there is no error to stop for; the ring's
    // warnings stay in it.
    LoadKeyRing(KeySources{}, trust.ring, error);
    return trust;
}

}  // namespace

void SetRunTrust(RunTrust trust) {
    std::lock_guard guard(trustLock);
    runTrust = std::move(trust);
}

const RunTrust& CurrentRunTrust() {
    std::lock_guard guard(trustLock);
    if (!runTrust) runTrust = DefaultTrust();
    return *runTrust;
}
