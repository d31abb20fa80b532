// The share of a job's work that is done, weighed by time.
#include "update/work_estimate.h"

#include <algorithm>
#include <cstdio>

namespace {

// A rate is taken as measured once its part has moved bytes for this long.
constexpr uint32_t kMeasuredAfterMs = 250;
// One report per frame of a full-speed interrupt endpoint.
constexpr double kNominalReportMs = 1.0;

// The time per byte of one part that moved `done` bytes from `startMs` to
// `endMs` (0: still running at `nowMs`); negative when not measured.
double MeasuredMsPerByte(uint64_t done, uint32_t startMs, uint32_t endMs, uint32_t nowMs) {
    if (startMs == 0 || done == 0) return -1.0;
    const uint32_t elapsed = (endMs != 0 ? endMs : nowMs) - startMs;
    if (elapsed < kMeasuredAfterMs || elapsed > 0x7FFFFFFFu) return -1.0;
    return static_cast<double>(elapsed) / static_cast<double>(done);
}

// A part's own rate when measured, else the first measured of the others
// (the most recent part first), else the nominal one.
double RateFor(double own, double other1, double other2, double nominal) {
    if (own >= 0) return own;
    if (other1 >= 0) return other1;
    if (other2 >= 0) return other2;
    return nominal;
}

}  // namespace

WorkCounters ReadWorkCounters(const JobProgress& progress) {
    WorkCounters work;
    work.readBackBytes = progress.readBackBytes.load();
    work.packetBytes = progress.packetBytes.load();
    work.eraseTotal = progress.eraseTotal.load();
    work.eraseDone = progress.eraseDone.load();
    work.programTotal = progress.programTotal.load();
    work.programDone = progress.programDone.load();
    work.verifyTotal = progress.verifyTotal.load();
    work.verifyDone = progress.verifyDone.load();
    work.readTotal = progress.readTotal.load();
    work.readDone = progress.readDone.load();
    work.eraseStartMs = progress.eraseStartMs.load();
    work.eraseEndMs = progress.eraseEndMs.load();
    work.verifyStartMs = progress.verifyStartMs.load();
    work.readStartMs = progress.readStartMs.load();
    return work;
}

namespace {

// How long the erase has taken so far, or took; 0 before it began or for a
// clock that went back.
double EraseMs(const WorkCounters& work, uint32_t nowMs) {
    if (work.eraseStartMs == 0) return 0.0;
    const uint32_t erased = (work.eraseEndMs != 0 ? work.eraseEndMs : nowMs) - work.eraseStartMs;
    return erased > 0x7FFFFFFFu ? 0.0 : static_cast<double>(erased);
}

}  // namespace

WorkEstimate EstimateWork(const WorkCounters& work, WorkPlan plan, uint32_t nowMs) {
    const bool update = plan == WorkPlan::Update;
    // Each part ends where the next one begins.
    const uint32_t readEnd = work.eraseStartMs != 0 ? work.eraseStartMs : work.verifyStartMs;
    const double readRate = MeasuredMsPerByte(work.readDone, work.readStartMs, readEnd, nowMs);
    const double programRate =
        update ? MeasuredMsPerByte(work.programDone, work.eraseEndMs, work.verifyStartMs, nowMs) : -1.0;
    const double verifyRate = MeasuredMsPerByte(work.verifyDone, work.verifyStartMs, 0, nowMs);
    const double nominal = kNominalReportMs / static_cast<double>(std::max<uint32_t>(work.packetBytes, 1));

    const uint64_t verifyTotal = work.verifyTotal != 0 ? work.verifyTotal : work.readBackBytes;
    const uint64_t programTotal = update ? work.programTotal : 0;
    const uint64_t programDone = update ? std::min(work.programDone, programTotal) : 0;
    const uint64_t readDone = std::min(work.readDone, work.readTotal);
    const uint64_t verifyDone = std::min(work.verifyDone, verifyTotal);

    const double rRead = RateFor(readRate, programRate, verifyRate, nominal);
    const double rProgram = RateFor(programRate, verifyRate, readRate, nominal);
    const double rVerify = RateFor(verifyRate, programRate, readRate, nominal);
    double doneMs = static_cast<double>(readDone) * rRead + static_cast<double>(programDone) * rProgram +
                    static_cast<double>(verifyDone) * rVerify;
    double totalMs = static_cast<double>(work.readTotal) * rRead + static_cast<double>(programTotal) * rProgram +
                     static_cast<double>(verifyTotal) * rVerify;
    if (update) {
        const double eraseMs = EraseMs(work, nowMs);
        doneMs += eraseMs;
        totalMs += eraseMs;
    }

    WorkEstimate estimate;
    estimate.bytesDone = readDone + programDone + verifyDone;
    estimate.bytesTotal = work.readTotal + programTotal + verifyTotal;
    if (totalMs <= 0.0) return estimate;
    const bool ended = work.verifyTotal != 0 && work.verifyDone >= work.verifyTotal &&
                       (!update || (work.eraseEndMs != 0 && programDone >= programTotal));
    estimate.percent = ended ? 100 : std::min(99, static_cast<int32_t>(doneMs * 100.0 / totalMs));
    estimate.leftKnown = readRate >= 0 || programRate >= 0 || verifyRate >= 0;
    if (estimate.leftKnown) estimate.leftMs = ended ? 0 : static_cast<uint64_t>(std::max(0.0, totalMs - doneMs) + 0.5);
    return estimate;
}

std::string DurationText(uint64_t ms) {
    const uint64_t seconds = (ms + 999) / 1000;
    char text[32];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%u s", static_cast<unsigned>(seconds));
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                      static_cast<unsigned>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%u:%02u:%02u", static_cast<unsigned>(seconds / 3600),
                      static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return text;
}
