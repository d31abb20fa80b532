// A StepClock for the engine's tests: time moves only when a step pauses,
// and a stop comes after a given number of pauses.
#pragma once

#include <cstdint>

#include "update/controller_steps.h"

// A stop comes after `stopAfterPauses` pauses (0: never).
class FakeClock : public StepClock {
public:
    uint32_t NowMs() override { return now; }
    bool Pause(uint32_t ms) override {
        now += ms;
        ++pauses;
        if (stopAfterPauses != 0 && pauses >= stopAfterPauses) stopped = true;
        return !stopped;
    }
    bool Stopped() override { return stopped; }

    uint32_t now = 1000;
    uint32_t pauses = 0;
    uint32_t stopAfterPauses = 0;
    bool stopped = false;
};
