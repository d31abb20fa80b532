// The state of one firmware download: the bootloader link, the device's
// memory regions as the query reports them, one memory image per region and
// the progress of the job through its states.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "firmware/boot_report.h"
#include "firmware/hex_parser.h"
#include "firmware/region_image.h"
#include "os/handle.h"
#include "support/oc_hand.h"

// Most regions a device lists.
constexpr int32_t kMaxRegions = 6;

// One memory region of the device. `start` and `length` count device
// addresses, not bytes.
struct RegionEntry {
    uint8_t type = 0;      // 3 is programmed first and never read back; 0xFF is never stored
    uint32_t start = 0;    // device address of the region's first address
    uint32_t length = 0;   // number of device addresses in the region
};

// With two bytes per address, the image of a region that starts at this
// device address receives a copy of the file's first kBootCopyBytes data
// bytes, and the file's own bytes for those positions are ignored; the
// read-back tolerates any of the copied values there. Those bytes are the
// file's reset vector: the device keeps its bootloader's vector at address 0
// and starts the application through the copy (the reset vector rule of
// firmware/hex_parser.cpp).
constexpr uint32_t kBootCopyRegionStart = 5120;
constexpr uint32_t kBootCopyBytes = 6;

// Progress of a job. There is no value 2.
enum JobState : int32_t {
    JobImageReady = 0,     // regions known, images filled
    JobProgrammed = 1,     // every region written
    JobVerified = 3,       // the read-back matched
    JobFileChecked = 254,  // the firmware text is valid
    JobIdle = 255,         // nothing proven yet, or the run is over
};

// Why the last step that ran on a job failed. Each step that passes its
// precondition sets it: None when it succeeds.
enum class JobFault : uint8_t {
    None,
    QueryIo,              // the query could not be written or its reply was not read
    UnknownFamily,        // the reply's family code is not 1, 2 or 3
    BadPacketSize,        // 0, above the data field, or below one address
    RegionTooLarge,       // a region's image would exceed kMaxRegionImageBytes or 32-bit byte addresses
    OverlappingRegions,   // two regions share an address or a start
    NoMemory,             // the region images could not be allocated
    MappingFailed,        // the firmware file failed the mapping pass
    NoFirmwareData,       // no data byte of the file lies in the device's regions
    ProgramIo,            // a write or read of the erase or the programming failed
    VerifyOpenFailed,     // the verification could not open the device (or make its events)
    VerifyIo,             // a read-back request or reply failed: the device left or broke off
    VerifyStalled,        // no reply came for a whole stall period
    VerifyBadReply,       // a reply did not answer the oldest request or did not fit
    VerifyMismatch,       // a byte read back differs from the image
    Stopped,              // the job's stop flag was raised between two packets
    NoRegions,            // a read: the device lists no regions
    AlreadyErased,        // a read: this job erased the device, whose firmware is gone
};

// A message for the user, e.g. "the device's region table has overlapping
// regions".
const char* DescribeJobFault(JobFault fault);

// Bytes of firmware data per device address for a device family code:
// 1 and 3 give 1, 2 gives 2; any other code gives 0 (not a known family).
int32_t BytesPerAddressForFamily(uint32_t familyCode);

// The data bytes of one program packet and of one full read-back request:
// the packet data size rounded down to whole addresses. Every packet then
// starts at the first byte of its address, which is all the packet's address
// field can express. 0 when the packet size is below one address.
inline uint32_t WholeAddressPacketBytes(int32_t packetDataSize, int32_t bytesPerAddress) {
    if (bytesPerAddress <= 0 || packetDataSize < bytesPerAddress) return 0;
    return static_cast<uint32_t>(packetDataSize - packetDataSize % bytesPerAddress);
}

// With two bytes per address the second byte of every odd address (byte
// addresses 3, 7, 11, ... counted from device address 0) does not exist: the
// device never programs it and reads it as 0x00. Whether `byteAddress`
// (device address × bytes per address + byte within it) is such a byte.
inline bool IsMissingByte(uint64_t byteAddress, int32_t bytesPerAddress) {
    return bytesPerAddress == 2 && byteAddress % 4 == 3;
}

// Whether two of the `count` regions share a device address or a start (a
// repeated region, even an empty one); `first` and `second` (first <
// second) then name the first such pair in table order.
bool FindOverlappingRegions(const RegionEntry* regions, int32_t count, int32_t& first, int32_t& second);

// How far the job's work has come, for a front end that shows it while the
// bytes move; any thread may read it. Once the device's query reply was
// taken, the layout is told: the bytes a verification reads back (every
// region but type 3) and the data bytes of one packet. The erase sets its
// total to the bytes of every region when its request goes out and its done
// to the same once the device answered after it. Programming sets its total
// to the data bytes of the packets it will send and adds each packet's bytes
// once the device took it; verification sets its total to the bytes it reads
// back and adds each reply's bytes once compared; reading a device's
// firmware (firmware/device_read.h) does the same with its own two. Each
// step also notes when it started (and the erase when it ended) as a tick
// count (os/thread.h), 0 while it has not; a tick of 0 is noted as 1. The
// report counts include the query, erase, program-complete and reset
// requests.
struct JobProgress {
    std::atomic<uint64_t> readBackBytes{0};
    std::atomic<uint32_t> packetBytes{0};
    std::atomic<uint64_t> eraseTotal{0};
    std::atomic<uint64_t> eraseDone{0};
    std::atomic<uint64_t> programTotal{0};
    std::atomic<uint64_t> programDone{0};
    std::atomic<uint64_t> verifyTotal{0};
    std::atomic<uint64_t> verifyDone{0};
    std::atomic<uint64_t> readTotal{0};
    std::atomic<uint64_t> readDone{0};
    std::atomic<uint32_t> eraseStartMs{0};
    std::atomic<uint32_t> eraseEndMs{0};
    std::atomic<uint32_t> verifyStartMs{0};
    std::atomic<uint32_t> readStartMs{0};
    std::atomic<uint32_t> reportsWritten{0};
    std::atomic<uint32_t> repliesRead{0};
};

struct CheckedFirmware;

struct DownloadJob {
    char devicePath[256] = {};    // bootloader device, NUL-terminated
    char firmwarePath[256] = {};  // firmware file that last passed ParseFirmwareFile
    // That file as it was read and checked (firmware/checked_firmware.h):
    // the mapping into the images uses its text, never the path again.
    std::shared_ptr<const CheckedFirmware> firmware;
    // The last mapping pass (QueryDevice, LoadRegionImages): the bytes it
    // placed and those that lie outside every region and are not written.
    FirmwareCheck mapped;
    int32_t state = JobIdle;      // a JobState value
    JobFault fault = JobFault::None;  // why the last step that ran failed
    OCHand_CloseHandle writeHandle{nullptr};
    OCHand_CloseHandle readHandle{nullptr};
    int32_t bytesPerAddress = 0;  // 1 or 2 once the device has been queried
    int32_t packetDataSize = 0;   // data bytes per program packet, from the query
    RegionEntry regions[kMaxRegions] = {};
    int32_t regionCount = 0;      // valid entries in `regions`, 0 to kMaxRegions
    RegionImage images[kMaxRegions];  // one per region; empty when absent
    // Limits of the conversation: one synchronous write or the read of a
    // query reply, and the verification's stall period. Tests shorten them.
    uint32_t ioTimeoutMs = kBootIoTimeoutMs;
    uint32_t stallPeriodMs = kBootStallPeriodMs;
    // When set and raised, programming and verification stop before their
    // next packet and fail with JobFault::Stopped: the device is left in
    // download mode, as after any other failed step. Null: never stopped.
    const std::atomic<bool>* stop = nullptr;
    // When set, the steps count their bytes and reports into it.
    JobProgress* progress = nullptr;
    // Set once ProgramDevice has sent the erase, and once CompareDevice has
    // read the device back: a device that was only compared may be reset
    // whatever it holds, one that was erased only once it was verified.
    bool eraseSent = false;
    bool compared = false;
};

// A region whose memory differs from its image: its index in the job's table
// and the device address of its first differing byte.
struct RegionDifference {
    int32_t region;
    uint32_t firstAddress;
};

// Erasing flash takes time in proportion to the memory erased: by the
// makers' worst-case figures up to about 40 ms per KiB on the slowest
// microcontroller parts (a 1 KiB page in 20 to 40 ms). The erase wait allows
// 50 ms for every KiB the device reported, above the job's reply bound, and
// stops at a cap so that a device that never answers is given up on within
// minutes; the cap is reached at about 3.4 MiB, more flash than a touch
// controller has.
constexpr uint32_t kEraseMsPerKiB = 50;
constexpr uint32_t kMaxEraseWaitMs = 180000;

// How long ProgramDevice waits after the erase request for the device to
// take the query that follows it and answer it: the job's ioTimeoutMs plus
// kEraseMsPerKiB for every KiB (rounded up) of all the job's regions at its
// bytes per address, at most kMaxEraseWaitMs but never below ioTimeoutMs.
uint32_t EraseWaitMs(const DownloadJob& job);

// Whether the job's stop flag has been raised.
inline bool StopRaised(const DownloadJob& job) { return job.stop != nullptr && job.stop->load(); }

// Adds to one of the job's progress counters, when it has them.
inline void CountProgress(const DownloadJob& job, std::atomic<uint64_t> JobProgress::*counter, uint64_t bytes) {
    if (job.progress != nullptr) (job.progress->*counter) += bytes;
}
inline void CountReport(const DownloadJob& job, std::atomic<uint32_t> JobProgress::*counter) {
    if (job.progress != nullptr) ++(job.progress->*counter);
}

// Notes the tick count now (never 0) in one of the progress's times.
void NoteProgressTime(JobProgress* progress, std::atomic<uint32_t> JobProgress::*time);
