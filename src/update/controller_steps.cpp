// The engine's waiting steps.
#include "update/controller_steps.h"

#include "os/thread.h"
#include "update/waits.h"

namespace {

bool WaitIsOver(const LookWait& wait, uint32_t pauses, uint32_t waitedMs) {
    if (wait.pauses == 0 && wait.forMs == 0) return true;
    return (wait.pauses != 0 && pauses >= wait.pauses) || (wait.forMs != 0 && waitedMs >= wait.forMs);
}

}  // namespace

uint32_t SystemClock::NowMs() { return os::TickCountMs(); }

bool SystemClock::Pause(uint32_t ms) {
    const uint32_t start = os::TickCountMs();
    for (;;) {
        if (Stopped()) return false;
        const uint32_t waited = os::TickCountMs() - start;
        if (waited >= ms) return true;
        os::SleepMs(ms - waited < kStopLookMs ? ms - waited : kStopLookMs);
    }
}

LookEnd LookUntil(const std::function<bool()>& seen, const LookWait& wait, StepClock& clock) {
    const uint32_t start = clock.NowMs();
    for (uint32_t pauses = 0;; ++pauses) {
        if (seen()) return LookEnd::Seen;
        if (WaitIsOver(wait, pauses, clock.NowMs() - start)) return LookEnd::TimedOut;
        if (!clock.Pause(wait.pauseMs)) return LookEnd::Stopped;
    }
}

BootloaderSighting AwaitBootloader(const std::function<size_t()>& countThere, const LookWait& wait, StepClock& clock) {
    size_t count = 0;
    switch (LookUntil([&] { return (count = countThere()) != 0; }, wait, clock)) {
        case LookEnd::Seen: return count == 1 ? BootloaderSighting::One : BootloaderSighting::Several;
        case LookEnd::TimedOut: return BootloaderSighting::None;
        case LookEnd::Stopped: break;
    }
    return BootloaderSighting::Stopped;
}

OpenEnd OpenWithTries(const std::function<bool()>& open, const OpenTries& tries, StepClock& clock,
                      const std::function<void()>& onFailedTry) {
    for (int32_t attempt = 1;; ++attempt) {
        if (open()) return OpenEnd::Opened;
        if (onFailedTry) onFailedTry();
        if (clock.Stopped()) return OpenEnd::Stopped;
        if (attempt >= tries.attempts) return OpenEnd::Failed;
        clock.Pause(tries.pauseMs);
    }
}

std::string AwaitText(const std::function<std::string()>& read, const LookWait& wait, StepClock& clock) {
    std::string text;
    LookUntil([&] { return !(text = read()).empty(); }, wait, clock);
    return text;
}
