// The timing of the simulated bootloader's USB link: one report at a time in
// each direction, the host's reports to the device (OUT) and the device's
// replies (IN), each direction free of the other. Two models, chosen by
// `[link] model` (sim/sim_config.h):
//
//   frames      a full-speed interrupt endpoint: time runs in frames of
//               `report_us` from a fixed start, and each direction carries at
//               most one report per frame. A report handed over during a frame
//               waits for the next boundary (or the next frame still free); it
//               has crossed once the frame's transaction is over, early in the
//               frame (kFrameTransaction), so a host that answers the end of
//               one report with the next at once still meets the next frame.
//               The host learns that its write ended at a point of that
//               frame of its own (`completion_us`): a host controller may
//               report a transaction at once or only at the frame's end, and
//               a host that waits for that before it writes the next report
//               then finds the next frame begun.
//   per_report  a report takes `report_us` from the moment it is handed over,
//               or from the moment the one before it has crossed; its write
//               ends when it has crossed.
//
// With `report_us` 0 both carry every report at once. Nothing here sleeps:
// the link says when a report will have crossed, and the bootloader's files
// wait for that moment.
#pragma once

#include <chrono>

#include "sim/sim_config.h"

namespace sim {

// A full-speed transaction of a 65-byte report (token, 64 data bytes with
// their framing and stuffed bits, handshake) takes some 55 µs of its frame.
constexpr std::chrono::microseconds kFrameTransaction{55};

class SimLink {
public:
    using Clock = std::chrono::steady_clock;

    // Frames are counted from `start`. `completion` is when in its frame a
    // report's write is seen to end (frames only; at most the frame).
    SimLink(SimLinkModel model, std::chrono::microseconds reportTime, Clock::time_point start,
            std::chrono::microseconds completion = kFrameTransaction);

    // A report the host hands over at `sentAt` that the device takes no
    // earlier than `takenFrom` (while it is busy it holds the endpoint off):
    // when it has crossed to the device.
    Clock::time_point ToDevice(Clock::time_point sentAt, Clock::time_point takenFrom);

    // When the host's write of a report that crossed at `crossed` (as
    // ToDevice gave it) is seen to have ended.
    Clock::time_point WriteEnds(Clock::time_point crossed) const;

    // A reply the device has ready at `readyAt`: when it has crossed to the
    // host.
    Clock::time_point ToHost(Clock::time_point readyAt);

private:
    // Carries one report that can leave from `from` on a direction whose next
    // report can leave from `nextFree` on; moves `nextFree` past it.
    Clock::time_point Carry(Clock::time_point from, Clock::time_point& nextFree) const;

    const SimLinkModel model_;
    const Clock::duration reportTime_;
    const Clock::time_point start_;
    const Clock::duration transaction_;  // of a frame: the report has crossed
    const Clock::duration completion_;   // of a frame: its write is seen to end
    Clock::time_point outFree_;
    Clock::time_point inFree_;
};

}  // namespace sim
