// How far a controller's bootloader work has come, and how long the rest
// will take, from the counters a download job publishes (JobProgress in
// firmware/download_job.h): the share a progress bar fills and the time left
// it shows.
//
// The work is what the bootloader does with the bytes: read them out (a
// firmware backup), erase them, write them and read them back. Each part
// weighs what it costs in time. Writing and reading back cost one report on
// the link per packet (a read-back's request and its reply cross in the two
// directions at once), so each byte weighs the link's time per byte: as
// measured while that part ran for a while, else as measured on another
// part of the same job, else one report per millisecond (a full-speed
// interrupt endpoint). The erase is spent inside the device and cannot be
// foretold: it weighs the time it took so far, so the share rises while the
// device erases and the rest waits.
//
// Before the device has reported its layout nothing is known: 0 %, no time
// left. 100 % only once every part ended; the time left is told only once a
// rate has been measured.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/download_job.h"

// Which parts a job runs: an update erases, programs and verifies (after a
// backup read when one was asked for); a comparison only reads back.
enum class WorkPlan : uint8_t { Update, Compare };

// A copy of a job's counters at one moment (JobProgress, read field by
// field).
struct WorkCounters {
    uint64_t readBackBytes = 0;
    uint32_t packetBytes = 0;
    uint64_t eraseTotal = 0;
    uint64_t eraseDone = 0;
    uint64_t programTotal = 0;
    uint64_t programDone = 0;
    uint64_t verifyTotal = 0;
    uint64_t verifyDone = 0;
    uint64_t readTotal = 0;
    uint64_t readDone = 0;
    uint32_t eraseStartMs = 0;
    uint32_t eraseEndMs = 0;
    uint32_t verifyStartMs = 0;
    uint32_t readStartMs = 0;
};

WorkCounters ReadWorkCounters(const JobProgress& progress);

struct WorkEstimate {
    int32_t percent = 0;       // 0 to 100
    bool leftKnown = false;    // whether leftMs holds an estimate
    uint64_t leftMs = 0;
    // The bytes that cross the link: read out, written and read back, of
    // those the plan will move (0 of 0 before the layout is known).
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0;
};

// The estimate for the counters at tick count `nowMs`.
WorkEstimate EstimateWork(const WorkCounters& work, WorkPlan plan, uint32_t nowMs);

// "12 s", "1:05", "1:02:03" for a time left.
std::string DurationText(uint64_t ms);
