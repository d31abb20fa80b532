// The pipelined read-back of a bootloader's regions, written once for every
// step that reads a device's memory: the verification after programming,
// the comparison of a device left as it is, and the reading of a device's
// firmware to a file. Each reply is handed to a sink as it arrives; what the
// bytes are for (compared with an image, kept) is the sink's.
//
// The read-back opens two handles of its own on the bootloader and keeps up
// to 10 requests in flight: two request slots, each with a write of its own
// in flight, while one read collects the replies. Every reply must answer
// the oldest request in flight and fit its own report. Between its
// operations' ends it sleeps rather than polls (os::WaitForAnyDeviceIo),
// for at most a short while, so that a raised stop flag is seen.
#pragma once

#include <atomic>
#include <cstdint>

#include "firmware/download_job.h"

// What a read-back reads, and from where.
struct ReadBackPlan {
    const char* devicePath = nullptr;  // the bootloader; two handles of its own are opened on it
    const RegionEntry* regions = nullptr;
    int32_t regionCount = 0;
    int32_t bytesPerAddress = 1;  // 1 or 2
    int32_t packetDataSize = 1;   // at least bytesPerAddress: each request asks for whole addresses
    // Regions of type 3 are read only when set (the verification never
    // reads them back).
    bool withTypeThree = false;
    uint32_t stallPeriodMs = kBootStallPeriodMs;
    const std::atomic<bool>* stop = nullptr;  // null: never stopped
    // When set, the bytes to read go to `*total` and the tick count to
    // `*startMs` when the read-back starts, and each reply's bytes are
    // added to `*done` once the sink took them; reportsWritten and
    // repliesRead count the requests and replies.
    JobProgress* progress = nullptr;
    std::atomic<uint64_t> JobProgress::*total = &JobProgress::verifyTotal;
    std::atomic<uint64_t> JobProgress::*done = &JobProgress::verifyDone;
    std::atomic<uint32_t> JobProgress::*startMs = &JobProgress::verifyStartMs;
};

// Takes the replies of a read-back, in address order within each region
// and in table order across regions.
class ReadBackSink {
public:
    virtual ~ReadBackSink() = default;
    // `count` bytes of region `region` (an index into the plan's table)
    // from device address `address` on, which lies inside the region. A
    // fault other than None ends the read-back with that fault.
    virtual JobFault Take(int32_t region, uint32_t address, const unsigned char* bytes, uint32_t count) = 0;
};

// Reads every region of the plan (type 3 only with withTypeThree) to its
// end, in table order, handing each reply to `sink`. Returns None when every
// region was read; otherwise, once whatever was in flight has ended:
// VerifyOpenFailed (its handles or events could not be made), VerifyIo (a
// write or read failed: the device left or broke off), VerifyBadReply (a
// reply that does not answer the oldest request or does not fit its
// report), VerifyStalled (one to two stall periods with no request sent
// and no reply taken), Stopped, or the sink's fault.
JobFault ReadBackRegions(const ReadBackPlan& plan, ReadBackSink& sink);
