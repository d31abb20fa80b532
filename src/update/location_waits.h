// The waits of a conversation with one controller at its location, on line
// mode's scans (update/line_scan.h): the update engine's site for its
// bootloader once it was asked into download mode (the engine waits for it
// and opens it: update/controller_update.h), and the wait for the controller
// to come back in normal mode after its reset. The location alone is followed:
// another controller of the same model elsewhere on the bus is never taken.
// Each is the engine's waiting step (update/controller_steps.h) on the
// clock it is given, with line mode's pace (update/waits.h), so it is
// bounded and ends early once the clock's stop is raised.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "firmware/download_job.h"
#include "update/controller_steps.h"
#include "update/controller_update.h"
#include "update/line_scan.h"
#include "update/waits.h"

enum class WaitEnd : uint8_t {
    Found,
    TimedOut,
    Stopped,
};

// The bootloaders at a location on line mode's scans, for the update engine
// (update/controller_update.h): the count the run's latest scan shows there,
// and the path of the first one that look saw, which every open try then
// opens.
class LineBootloaderSite : public BootloaderSite {
public:
    LineBootloaderSite(LineBus& bus, std::string location) : bus_(bus), location_(std::move(location)) {}
    size_t CountThere() override;
    std::string PathToOpen() override { return path_; }

private:
    LineBus& bus_;
    const std::string location_;
    std::string path_;
};

// A wait of up to `waitMs` at line mode's pace of looks.
LookWait LineLookWait(uint32_t waitMs);

// Waits up to `waitMs` for the location to show the controller in normal
// mode and no bootloader; Found with `controller` set as the scan listed
// it, TimedOut or Stopped.
WaitEnd AwaitNormalModeAt(LineBus& bus, const std::string& location, uint32_t waitMs, StepClock& clock,
                          LineController& controller);

// "15 s": milliseconds as whole seconds, rounded up, for a message.
std::string WaitSeconds(uint32_t ms);

// The failures of the sighting and the open as a line-mode job or a read
// says them ("no bootloader showed up at LOCATION within 90 s", ...), for
// the bootloader looked for at `location` within `waitMs`; empty for any
// other end.
std::string DescribeReachFailure(const UpdateResult& result, const std::string& location, uint32_t waitMs);
