// Family codes of the devices and their bytes per address, the check of a
// region table for overlaps, the erase wait, and the messages of a job's
// faults, the progress's times.
#include "firmware/download_job.h"

#include <algorithm>

#include "os/thread.h"

// Turns what a device reports about itself into the limits and messages the download steps use.
// The bytes per address chosen by family code scale the region lengths in EraseWaitMs, while the
// overlap check works on plain device addresses. None of these functions changes a job.
int32_t BytesPerAddressForFamily(uint32_t familyCode) {
    switch (familyCode) {
        case 1:
        case 3:
            return 1;
        case 2:
            return 2;
        default:
            return 0;
    }
}

bool FindOverlappingRegions(const RegionEntry* regions, int32_t count, int32_t& first, int32_t& second) {
    for (int32_t i = 0; i < count; ++i) {
        // Ends are exclusive and 64-bit: start 0xFFFFFFFF with length 1 ends at 0x100000000, which
        // would wrap to 0 in 32 bits.
        const uint64_t iEnd = static_cast<uint64_t>(regions[i].start) + regions[i].length;
        for (int32_t k = i + 1; k < count; ++k) {
            const uint64_t kEnd = static_cast<uint64_t>(regions[k].start) + regions[k].length;
            const bool shareAddress = regions[i].start < kEnd && regions[k].start < iEnd;
            // Regions that only touch pass: 0 to 99 and a start of 100 fail the test 100 < 100.
            // Equal starts are tested apart because two empty regions at 100 share no address.
            if (shareAddress || regions[i].start == regions[k].start) {
                first = i;
                second = k;
                return true;
            }
        }
    }
    return false;
}

uint32_t EraseWaitMs(const DownloadJob& job) {
    uint64_t bytes = 0;
    // Before a query has set bytesPerAddress it is 0, and one byte per address is assumed.
    const uint64_t bytesPerAddress = job.bytesPerAddress > 0 ? static_cast<uint64_t>(job.bytesPerAddress) : 1;
    for (int32_t i = 0; i < job.regionCount && i < kMaxRegions; ++i) bytes += job.regions[i].length * bytesPerAddress;
    // Rounds up, so 1025 bytes count as 2 KiB.
    const uint64_t kib = (bytes + 1023) / 1024;
    // With the default 5000 ms, 64 KiB give 5000 + 64 × 50 = 8200 ms. Limiting kib before the
    // multiplication keeps the product small without changing the result, since the cap applies
    // again below.
    const uint64_t wait = job.ioTimeoutMs + std::min<uint64_t>(kib, kMaxEraseWaitMs) * kEraseMsPerKiB;
    // The outer max lets an ioTimeoutMs above the cap win; both bounds fit 32 bits, so the cast
    // loses nothing.
    return static_cast<uint32_t>(std::max<uint64_t>(job.ioTimeoutMs, std::min<uint64_t>(wait, kMaxEraseWaitMs)));
}

const char* DescribeJobFault(JobFault fault) {
    switch (fault) {
        case JobFault::None: return "no step failed";
        case JobFault::QueryIo: return "the device query failed: no reply to it was read";
        case JobFault::UnknownFamily: return "the device reports a family code other than 1, 2 or 3";
        case JobFault::BadPacketSize:
            return "the device reports a packet data size of 0, above 58 or below one address";
        case JobFault::RegionTooLarge:
            return "the device reports a region too large for an image or beyond the 32-bit byte addresses";
        case JobFault::OverlappingRegions: return "the device reports regions that overlap or repeat";
        case JobFault::NoMemory: return "not enough memory for the region images";
        case JobFault::MappingFailed: return "the firmware file could not be mapped into the device's regions";
        case JobFault::NoFirmwareData: return "the firmware file holds no data for the device's regions";
        case JobFault::ProgramIo: return "erasing or programming the device failed";
        case JobFault::VerifyOpenFailed: return "the verification could not open the device";
        case JobFault::VerifyIo:
            return "the verification could not read the device: it left or a read-back failed";
        case JobFault::VerifyStalled: return "the device stopped answering during the verification";
        case JobFault::VerifyBadReply: return "a read-back reply did not answer its request";
        case JobFault::VerifyMismatch: return "the device's memory did not read back as programmed";
        case JobFault::Stopped: return "the run was stopped before the device was updated";
        case JobFault::NoRegions: return "the device lists no memory regions";
        case JobFault::AlreadyErased: return "the device was erased already: its firmware is gone";
    }
    return "the run failed";
}

void NoteProgressTime(JobProgress* progress, std::atomic<uint32_t> JobProgress::*time) {
    if (progress == nullptr) return;
    const uint32_t now = os::TickCountMs();
    progress->*time = now == 0 ? 1 : now;
}
