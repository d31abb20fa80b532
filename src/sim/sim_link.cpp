// The simulated link's two timing models.
#include "sim/sim_link.h"

#include <algorithm>

namespace sim {

SimLink::SimLink(SimLinkModel model, std::chrono::microseconds reportTime, Clock::time_point start,
                 std::chrono::microseconds completion)
    : model_(model),
      reportTime_(reportTime),
      start_(start),
      transaction_(std::min<Clock::duration>(kFrameTransaction, reportTime_)),
      completion_(std::min<Clock::duration>(completion, reportTime_)),
      outFree_(start),
      inFree_(start) {}

SimLink::Clock::time_point SimLink::ToDevice(Clock::time_point sentAt, Clock::time_point takenFrom) {
    return Carry(std::max(sentAt, takenFrom), outFree_);
}

SimLink::Clock::time_point SimLink::WriteEnds(Clock::time_point crossed) const {
    if (model_ == SimLinkModel::PerReport || reportTime_ == Clock::duration::zero()) return crossed;
    return crossed - transaction_ + completion_;
}

SimLink::Clock::time_point SimLink::ToHost(Clock::time_point readyAt) { return Carry(readyAt, inFree_); }

SimLink::Clock::time_point SimLink::Carry(Clock::time_point from, Clock::time_point& nextFree) const {
    if (reportTime_ == Clock::duration::zero()) return from;
    if (model_ == SimLinkModel::PerReport) {
        nextFree = std::max(from, nextFree) + reportTime_;
        return nextFree;
    }
    // The first free frame that begins at or after `from`.
    Clock::time_point leaves = start_;
    if (from > start_) leaves += (from - start_ + reportTime_ - Clock::duration(1)) / reportTime_ * reportTime_;
    leaves = std::max(leaves, nextFree);
    nextFree = leaves + reportTime_;
    return leaves + transaction_;
}

}  // namespace sim
