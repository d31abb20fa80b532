// The engine's waiting steps, written once for every flow that updates a
// controller: the wait for its bootloader at its location, the tries of the
// bootloader's open, the wait for its return in normal mode and for its new
// version. Each takes what it looks at as a function, the wait as a parameter
// (update/waits.h) and the time from a StepClock, so that the dialog's flow,
// line mode and the command line run the same steps with their own numbers,
// and a test runs them on a clock of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "update/waits.h"

// The time a step runs on.
class StepClock {
public:
    virtual ~StepClock() = default;
    virtual uint32_t NowMs() = 0;
    // Pauses up to `ms`; false when a stop came before or during the pause.
    virtual bool Pause(uint32_t ms) = 0;
    virtual bool Stopped() = 0;
};

// The machine's tick count; a raised `stop` (null: never) ends a pause
// within 20 ms.
class SystemClock : public StepClock {
public:
    explicit SystemClock(const std::atomic<bool>* stop = nullptr) : stop_(stop) {}
    uint32_t NowMs() override;
    bool Pause(uint32_t ms) override;
    bool Stopped() override { return stop_ != nullptr && stop_->load(); }

private:
    const std::atomic<bool>* stop_;
};

enum class LookEnd : uint8_t { Seen, TimedOut, Stopped };

// Looks with `seen` until it is true, pausing between two looks as `wait`
// says; the first look is at once.
LookEnd LookUntil(const std::function<bool()>& seen, const LookWait& wait, StepClock& clock);

enum class BootloaderSighting : uint8_t { One, None, Several, Stopped };

// Waits for the bootloader at a location: `countThere` says how many
// bootloaders show there now. One is the update's; several cannot be told
// apart and end the wait at once; none within the wait is None.
BootloaderSighting AwaitBootloader(const std::function<size_t()>& countThere, const LookWait& wait, StepClock& clock);

enum class OpenEnd : uint8_t { Opened, Failed, Stopped };

// Tries `open` up to `tries.attempts` times: after each failed try
// `onFailedTry` runs (may be empty); a stop seen then ends the tries, else
// the step pauses and tries again.
OpenEnd OpenWithTries(const std::function<bool()>& open, const OpenTries& tries, StepClock& clock,
                      const std::function<void()>& onFailedTry = {});

// Waits for the value `read` gives to be non-empty (a version read after the
// return); the last value read, empty when none came within the wait.
std::string AwaitText(const std::function<std::string()>& read, const LookWait& wait, StepClock& clock);
