// The recorded end of the update and the events its waiters look at.
#include "update/update_outcome.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex outcomeLock;
std::condition_variable outcomeChanged;
UpdateOutcome outcome;
uint32_t events = 0;

void Raise() {
    {
        std::lock_guard guard(outcomeLock);
        ++events;
    }
    outcomeChanged.notify_all();
}

}  // namespace

void RecordUpdateResult(Outcome result, std::string detail, std::string location) {
    {
        std::lock_guard guard(outcomeLock);
        outcome.result = result;
        outcome.detail = std::move(detail);
        outcome.location = std::move(location);
    }
    Raise();
}

void ClearUpdateResult() {
    {
        std::lock_guard guard(outcomeLock);
        outcome = UpdateOutcome{};
    }
    Raise();
}

UpdateOutcome CurrentUpdateOutcome() {
    std::lock_guard guard(outcomeLock);
    return outcome;
}

uint32_t UpdateEventCount() {
    std::lock_guard guard(outcomeLock);
    return events;
}

uint32_t WaitForUpdateEvent(uint32_t seen, uint32_t timeoutMs) {
    std::unique_lock guard(outcomeLock);
    outcomeChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return events != seen; });
    return events;
}

void WakeUpdateWaiters() { Raise(); }
