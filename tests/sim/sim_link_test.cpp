// The simulated link's timing, worked out on given moments: frames and their
// boundaries, one report per frame each way, a device that holds reports off,
// the per-report model and the link without time.
#include "sim/sim_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = sim::SimLink::Clock;
using std::chrono::microseconds;

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

Clock::time_point At(int64_t us) { return kStart + microseconds(us); }

// One step on the link: a report to the device (sent at `at`, taken no
// earlier than `takenFrom`) or a reply to the host (ready at `at`), and the
// moment it has crossed.
struct Step {
    bool toDevice;
    int64_t at;
    int64_t takenFrom;
    int64_t crossed;
};

struct Case {
    const char* name;
    sim::SimLinkModel model;
    int64_t reportUs;
    std::vector<Step> steps;
};

constexpr int64_t kT = sim::kFrameTransaction.count();  // 55 µs of a frame

TEST(SimLink, CarriesEachReportWhenTheModelSays) {
    const Case cases[] = {
        {"MidFrameReportLeavesAtTheNextBoundary", sim::SimLinkModel::Frames, 1000,
         {{true, 300, 0, 1000 + kT}}},
        {"ReportOnABoundaryTakesThatFrame", sim::SimLinkModel::Frames, 1000, {{true, 2000, 0, 2000 + kT}}},
        {"BackToBackReportsTakeOneFrameEach", sim::SimLinkModel::Frames, 1000,
         {{true, 100, 0, 1000 + kT}, {true, 110, 0, 2000 + kT}, {true, 120, 0, 3000 + kT}}},
        // Written as soon as the one before it crossed, the next report still
        // makes the next frame: a host that waits for each write loses none.
        {"ReportWrittenAfterTheLastCrossedMakesTheNextFrame", sim::SimLinkModel::Frames, 1000,
         {{true, 100, 0, 1000 + kT}, {true, 1000 + kT + 200, 0, 2000 + kT}}},
        {"ReplyLeavesInTheFrameAfterItsRequest", sim::SimLinkModel::Frames, 1000,
         {{true, 400, 0, 1000 + kT}, {false, 1000 + kT, 0, 2000 + kT}}},
        {"DirectionsDoNotWaitForEachOther", sim::SimLinkModel::Frames, 1000,
         {{false, 500, 0, 1000 + kT}, {true, 500, 0, 1000 + kT}}},
        {"RepliesQueueOnePerFrame", sim::SimLinkModel::Frames, 1000,
         {{false, 1000, 0, 1000 + kT}, {false, 1000, 0, 2000 + kT}}},
        {"BusyDeviceTakesTheReportAtTheFirstFrameAfterwards", sim::SimLinkModel::Frames, 1000,
         {{true, 100, 5300, 6000 + kT}}},
        {"PerReportFromTheMomentItIsSent", sim::SimLinkModel::PerReport, 1000,
         {{true, 300, 0, 1300}, {true, 400, 0, 2300}, {false, 1300, 0, 2300}}},
        {"PerReportHeldOffWhileBusy", sim::SimLinkModel::PerReport, 1000, {{true, 300, 4000, 5000}}},
        {"NoTimeCarriesAtOnce", sim::SimLinkModel::Frames, 0,
         {{true, 300, 0, 300}, {true, 300, 0, 300}, {false, 300, 0, 300}, {true, 300, 900, 900}}},
        {"ShortFramesEndTheirTransactionWithTheFrame", sim::SimLinkModel::Frames, 20,
         {{true, 5, 0, 40}, {true, 5, 0, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimLink link(c.model, microseconds(c.reportUs), kStart);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const Clock::time_point crossed =
                step.toDevice ? link.ToDevice(At(step.at), At(step.takenFrom)) : link.ToHost(At(step.at));
            EXPECT_EQ(std::chrono::duration_cast<microseconds>(crossed - kStart).count(), step.crossed)
                << "step " << i + 1;
        }
    }
}

// When the host sees a write end: at `completion_us` into the frame its
// report crossed in (never past the frame), or as it crossed where there are
// no frames.
TEST(SimLink, WriteEndsWhereTheLinkSays) {
    struct EndCase {
        const char* name;
        sim::SimLinkModel model;
        int64_t reportUs;
        int64_t completionUs;
        int64_t sentAt;
        int64_t ends;
    };
    const EndCase cases[] = {
        {"DefaultAtTheTransactionsEnd", sim::SimLinkModel::Frames, 1000, kT, 300, 1000 + kT},
        {"MidFrame", sim::SimLinkModel::Frames, 1000, 500, 300, 1500},
        {"AtTheFramesEnd", sim::SimLinkModel::Frames, 1000, 1000, 300, 2000},
        {"NeverPastTheFrame", sim::SimLinkModel::Frames, 1000, 5000, 300, 2000},
        {"ShortFrame", sim::SimLinkModel::Frames, 20, 1000, 5, 40},
        {"PerReportWhenCrossed", sim::SimLinkModel::PerReport, 1000, 1000, 300, 1300},
        {"NoTimeAtOnce", sim::SimLinkModel::Frames, 0, 1000, 300, 300},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimLink link(c.model, microseconds(c.reportUs), kStart, microseconds(c.completionUs));
        const Clock::time_point ends = link.WriteEnds(link.ToDevice(At(c.sentAt), At(0)));
        EXPECT_EQ(std::chrono::duration_cast<microseconds>(ends - kStart).count(), c.ends);
    }
}

}  // namespace
