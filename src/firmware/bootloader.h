// The bootloader conversation of one firmware download, in the order the
// download runs it: OpenJob, ParseFirmwareFile (validation pass), QueryDevice,
// ProgramDevice, VerifyDevice, ResetDevice, and CloseJob whatever happened.
// A raised stop flag (DownloadJob::stop) ends programming or verification
// before its next packet; the reset of a verified job is still sent.
//
// Each step checks its own precondition (a write handle and one exact job
// state) and does nothing when it is not met. A step that fails leaves the
// state where it was, so every later step declines and ResetDevice returns 0:
// only ResetDevice's result tells whether the device was updated. None of
// them writes a message; a step that passes its precondition records in the
// job's `fault` why it failed (JobFault::None when it succeeded).
#pragma once

#include <cstdint>
#include <vector>

#include "firmware/download_job.h"

// Closes the link (both handles) and frees the region images; regionCount
// becomes 0. The state, the paths, bytesPerAddress and packetDataSize stay.
void CloseJob(DownloadJob& job);

// Closes whatever was open, then opens `devicePath` (the bootloader device)
// once for writing and once for reading, sharing both with other openers,
// and copies the path into the job. Returns 1 when both handles are open;
// 0, with the job closed, when either open fails or the path does not fit the
// job's devicePath.
int32_t OpenJob(DownloadJob& job, const char* devicePath);

// On a job in state JobFileChecked with a write handle: asks the device for
// its packet data size, family and region table, prepares one image per
// region and maps the job's firmware file into them, from the text read
// when the file was checked (DownloadJob::firmware), never from the path;
// the mapping's counts (placed bytes, bytes outside every region) are left
// in the job's `mapped`. Ends in JobImageReady on
// success. A failed write or read (the reply is waited for at most the job's
// ioTimeoutMs), a reply that is not one whole report, a family code other
// than 1, 2 or 3, a packet data size of 0, above 58 or below the bytes per
// address, a region whose image would be too large, or two regions that
// share an address or a start ends it in JobFileChecked with no regions,
// before anything is sent to be erased; so does a file of which no data byte
// lies in the regions (also a device that lists none). A failed mapping pass
// ends it in JobIdle.
void QueryDevice(DownloadJob& job);

// The memory layout a bootloader reports in reply to a query.
struct DeviceLayout {
    int32_t packetDataSize = 0;   // 1 to 58, at least bytesPerAddress
    int32_t bytesPerAddress = 0;  // 1 or 2
    int32_t regionCount = 0;      // valid entries in `regions`
    RegionEntry regions[kMaxRegions];
};

// On a job with both handles open, in any state and with or without a
// firmware file: asks the device for its layout as QueryDevice does (the
// reply waited for at most the job's ioTimeoutMs) and checks it as
// QueryDevice checks it, without preparing any image. Returns None with
// `layout` filled; otherwise QueryIo (no handles, a failed write or read),
// UnknownFamily, BadPacketSize, OverlappingRegions or RegionTooLarge, with
// `layout` empty. The job is left as it was but for its report counters.
JobFault QueryDeviceLayout(const DownloadJob& job, DeviceLayout& layout);

// The half of QueryDevice after the reply, for a layout known some other way
// (the region images a device of that layout would receive): on a job in
// JobFileChecked, refuses `count` regions that overlap or repeat
// (OverlappingRegions) or one whose image would be too large
// (RegionTooLarge), naming the first such region, or pair, in `first` and
// `second`; otherwise takes the regions and `bytesPerAddress` (1 or 2),
// prepares one image per region and maps the job's firmware file into them,
// ending in JobImageReady with `fault` None. A failure leaves the job's
// state and keeps no regions: NoMemory, MappingFailed (the state is then
// JobIdle) or NoFirmwareData as QueryDevice describes them.
void LoadRegionImages(DownloadJob& job, const RegionEntry* regions, int32_t count, int32_t bytesPerAddress,
                      int32_t& first, int32_t& second);

// On a job in JobImageReady: erases the device, waits for the reply to a
// query (the query's write and its reply within EraseWaitMs, since the
// device answers once the erase is over), then programs the regions of type
// 3 and then all others, sending no packet that holds only erased bytes (or
// bytes the device lacks). Each packet carries WholeAddressPacketBytes bytes,
// the last of a region fewer. Where the system queues writes
// (os::DeviceWritesQueue) the next packet is written while the one before it
// is carried, in the same order. Ends in JobProgrammed once every write has
// ended; any failed write or read leaves JobImageReady.
void ProgramDevice(DownloadJob& job);

// On a job in JobProgrammed: reads every region except those of type 3 back
// through two handles of its own, up to 10 requests in flight of the
// packets' size, and compares the replies with the images; between its
// operations' ends it sleeps rather than polls. The bytes the
// device lacks (IsMissingByte, by absolute address) are not compared, nor,
// in a reply for address kBootCopyRegionStart, a byte among its first
// kBootCopyBytes that equals a later byte of the copy. Ends in JobVerified; a
// failed open, write or read, a reply that does not answer the oldest request
// in flight or does not fit its report, a byte that differs beyond those, or
// one to two stall periods without progress leave JobProgrammed.
void VerifyDevice(DownloadJob& job);

// On a job in JobImageReady that was never erased (the device holds
// whatever it held): reads back every region except those of type 3 as
// VerifyDevice does and compares it with the images, writing nothing but
// read-back requests, and notes in `differences` each region whose memory
// differs with the device address of its first differing byte. Ends in
// JobVerified when every region matched; otherwise the state stays, with
// VerifyMismatch, or with the fault that ended the read-back (VerifyIo,
// VerifyStalled, VerifyBadReply, Stopped ...), which leaves `differences`
// incomplete.
void CompareDevice(DownloadJob& job, std::vector<RegionDifference>& differences);

// Sends the reset request to a device that CompareDevice read back and that
// was never erased, whatever the comparison found (its outcome is not
// examined), sets the state to JobIdle and returns 1. Returns 0, sending
// nothing, for any other job: an erased device is reset only once it was
// verified (ResetDevice).
int32_t ResetComparedDevice(DownloadJob& job);

// On a verified job: sends the reset request (its outcome is not examined),
// sets the state to JobIdle and returns 1. Returns 0, sending nothing, for
// any other job.
int32_t ResetDevice(DownloadJob& job);

// The stages of the conversation a front end shows as each begins: the
// query, the programming (the job then holds the region table the device
// reported) and the verification (update/update_steps.h runs them in order).
enum class BootStep : uint8_t { Query, Program, Verify };
