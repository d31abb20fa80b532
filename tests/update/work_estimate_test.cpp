// The share of a controller's work a bar fills and the time left it shows,
// over counters as a job publishes them at chosen moments.
#include "update/work_estimate.h"

#include <gtest/gtest.h>

namespace {

// A device that reported its layout: 4000 bytes read back, 50 bytes a packet
// (nominally 0.02 ms a byte).
WorkCounters Queried() {
    WorkCounters work;
    work.readBackBytes = 4000;
    work.packetBytes = 50;
    return work;
}

// Erased from 1000 to `endMs` (0: still erasing), 2000 bytes to write.
WorkCounters Erasing(uint32_t endMs = 0) {
    WorkCounters work = Queried();
    work.eraseTotal = 4096;
    work.eraseStartMs = 1000;
    work.eraseEndMs = endMs;
    work.eraseDone = endMs != 0 ? 4096 : 0;
    work.programTotal = 2000;
    return work;
}

// Erased in 1000 ms, then `done` of 2000 bytes written.
WorkCounters Programming(uint64_t done) {
    WorkCounters work = Erasing(2000);
    work.programDone = done;
    return work;
}

// Programmed 2000 bytes from 2000 to 4000 (1 ms a byte), then `done` of
// 4000 bytes read back since 4000.
WorkCounters Verifying(uint64_t done) {
    WorkCounters work = Programming(2000);
    work.verifyTotal = 4000;
    work.verifyDone = done;
    work.verifyStartMs = 4000;
    return work;
}

struct Case {
    const char* shows;
    WorkCounters work;
    WorkPlan plan;
    uint32_t nowMs;
    int32_t percent;
    bool leftKnown;
    uint64_t leftMs;
    uint64_t bytesDone, bytesTotal;
};

TEST(WorkEstimate, FollowsTheWorkWeighedByTime) {
    WorkCounters backup = Queried();
    backup.readTotal = 4096;
    backup.readDone = 1024;
    backup.readStartMs = 1000;
    WorkCounters compared = Erasing();
    compared.verifyTotal = 4000;
    compared.verifyDone = 1000;
    compared.verifyStartMs = 3000;
    WorkCounters tickWrapped = Verifying(1000);
    tickWrapped.eraseStartMs = 0xFFFFFFFFu - 999;  // 1000 ms before the tick count wrapped: a 3000 ms erase

    const Case cases[] = {
        {"nothing known before the query", WorkCounters{}, WorkPlan::Update, 5000, 0, false, 0, 0, 0},
        {"the layout alone moves nothing", Queried(), WorkPlan::Update, 5000, 0, false, 0, 0, 4000},
        // While erasing, its time so far weighs against the rest at the
        // nominal rate (6000 bytes × 0.02 ms = 120 ms): the share rises.
        {"a short erase", Erasing(), WorkPlan::Update, 1040, 25, false, 0, 0, 6000},
        {"a long erase", Erasing(), WorkPlan::Update, 1360, 75, false, 0, 0, 6000},
        // Written 1000 bytes in 1000 ms: the rest (1000 + 4000 bytes) at
        // 1 ms a byte, beside the erase's 1000 ms.
        {"halfway through the writing", Programming(1000), WorkPlan::Update, 3000, 28, true, 5000, 1000, 6000},
        // Too soon to measure the writing: the rest weighs at the nominal
        // rate against an erase that took far longer.
        {"a rate not yet measured", Programming(100), WorkPlan::Update, 2100, 89, false, 0, 100, 6000},
        // The read-back's own rate (0.5 ms a byte) takes over once measured.
        {"halfway through the read-back", Verifying(2000), WorkPlan::Update, 5000, 80, true, 1000, 4000, 6000},
        {"the read-back's last bytes", Verifying(3999), WorkPlan::Update, 6000, 99, true, 1, 5999, 6000},
        {"every part ended", Verifying(4000), WorkPlan::Update, 6000, 100, true, 0, 6000, 6000},
        // A backup read ahead of the erase: its bytes count at its rate, and
        // so does the read-back to come; the program total is not known yet.
        {"a backup read", backup, WorkPlan::Update, 2000, 12, true, 6906, 1024, 8096},
        // A comparison never erases or writes: only the read-back counts.
        {"a comparison", compared, WorkPlan::Compare, 4000, 25, true, 3000, 1000, 4000},
        {"an erase across the tick count's wrap", tickWrapped, WorkPlan::Update, 5000, 66, true, 3000, 3000, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const WorkEstimate estimate = EstimateWork(c.work, c.plan, c.nowMs);
        EXPECT_EQ(estimate.percent, c.percent);
        EXPECT_EQ(estimate.leftKnown, c.leftKnown);
        if (c.leftKnown) {
            EXPECT_NEAR(static_cast<double>(estimate.leftMs), static_cast<double>(c.leftMs), 1.0);
        }
        EXPECT_EQ(estimate.bytesDone, c.bytesDone);
        EXPECT_EQ(estimate.bytesTotal, c.bytesTotal);
    }
}

TEST(WorkEstimate, DurationTexts) {
    const struct {
        uint64_t ms;
        const char* text;
    } cases[] = {{0, "0 s"}, {1, "1 s"}, {59000, "59 s"}, {59001, "1:00"}, {65000, "1:05"}, {3599000, "59:59"},
                 {3723000, "1:02:03"}};
    for (const auto& c : cases) EXPECT_EQ(DurationText(c.ms), c.text) << c.ms;
}

}  // namespace
