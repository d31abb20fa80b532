// The running download as a front end shows it: the download thread
// publishes its job here (the bootloader device it opened, the region table
// the device reported, and the job's progress counters), and a front end
// takes a snapshot whenever it redraws, from any thread. The counters are
// read live while the job runs; once the thread ends the download, the
// snapshot keeps their last values until the next download begins.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "update/work_estimate.h"

struct DownloadSnapshot {
    bool running = false;     // a download thread has an open job now
    bool began = false;       // a download began in this process (running or ended)
    std::string devicePath;   // the bootloader device it opened
    int32_t bytesPerAddress = 0;
    int32_t packetDataSize = 0;
    int32_t regionCount = 0;  // 0 until the device's query reply was taken
    RegionEntry regions[kMaxRegions];
    uint64_t programTotal = 0;
    uint64_t programDone = 0;
    uint64_t verifyTotal = 0;
    uint64_t verifyDone = 0;
    uint32_t reportsWritten = 0;
    uint32_t repliesRead = 0;
    // Tick counts (os/thread.h) at which programming and verification
    // began; 0 while they have not.
    uint32_t programStartMs = 0;
    uint32_t verifyStartMs = 0;
    uint32_t endedMs = 0;  // when the download ended; 0 while it runs
    WorkCounters work;     // every counter of the job, for the work's estimate
};

// The download thread's side. BeginPublishedDownload starts a new record for
// an opened `job` whose `progress` points at counters that outlive the
// matching EndPublishedDownload; NotePublishedStep records a step's start
// and, from the programming on, the job's region table;
// EndPublishedDownload keeps the counters' last values and stops reading
// them (call it before the job or its counters go).
void BeginPublishedDownload(const DownloadJob& job);
void NotePublishedStep(const DownloadJob& job, BootStep step);
void EndPublishedDownload();

// A copy of the record, the counters as they are now.
DownloadSnapshot CurrentDownload();
