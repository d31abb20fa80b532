// The published record of the running download.
#include "update/download_progress.h"

#include <mutex>

#include "os/thread.h"

namespace {

std::mutex recordLock;
DownloadSnapshot record;
const JobProgress* liveCounters = nullptr;  // while a job runs

void CopyCounters(const JobProgress& counters, DownloadSnapshot& into) {
    into.programTotal = counters.programTotal.load();
    into.programDone = counters.programDone.load();
    into.verifyTotal = counters.verifyTotal.load();
    into.verifyDone = counters.verifyDone.load();
    into.reportsWritten = counters.reportsWritten.load();
    into.repliesRead = counters.repliesRead.load();
    into.work = ReadWorkCounters(counters);
}

// 0 stands for "not yet": a tick count of 0 is taken as 1.
uint32_t NowMs() {
    const uint32_t now = os::TickCountMs();
    return now == 0 ? 1 : now;
}

}  // namespace

void BeginPublishedDownload(const DownloadJob& job) {
    std::lock_guard guard(recordLock);
    record = DownloadSnapshot{};
    record.running = true;
    record.began = true;
    record.devicePath = job.devicePath;
    liveCounters = job.progress;
}

void NotePublishedStep(const DownloadJob& job, BootStep step) {
    std::lock_guard guard(recordLock);
    if (step == BootStep::Query) return;
    // After the query: the layout the device reported (none when it was
    // refused).
    record.bytesPerAddress = job.bytesPerAddress;
    record.packetDataSize = job.packetDataSize;
    record.regionCount = job.regionCount;
    for (int32_t i = 0; i < job.regionCount && i < kMaxRegions; ++i) record.regions[i] = job.regions[i];
    (step == BootStep::Program ? record.programStartMs : record.verifyStartMs) = NowMs();
}

void EndPublishedDownload() {
    std::lock_guard guard(recordLock);
    if (liveCounters != nullptr) CopyCounters(*liveCounters, record);
    liveCounters = nullptr;
    record.running = false;
    record.endedMs = NowMs();
}

DownloadSnapshot CurrentDownload() {
    std::lock_guard guard(recordLock);
    DownloadSnapshot copy = record;
    if (liveCounters != nullptr) CopyCounters(*liveCounters, copy);
    return copy;
}
