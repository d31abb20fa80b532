// Reading a controller's firmware out of its bootloader: the layout the
// device reports and the bytes of every region it lists, type 3 included,
// read over the same pipelined read-back as the verification
// (firmware/read_back.h). The front ends write it out as Intel HEX at the
// addresses of a firmware file (firmware/device_firmware_hex.h): `read`
// saves it to a file, and an update may save it before it erases.
#pragma once

#include <cstdint>
#include <vector>

#include "firmware/bootloader.h"
#include "firmware/download_job.h"

// What a device held: its layout and, for each region in table order, its
// length × bytesPerAddress bytes as the device read them back (the bytes it
// lacks as it reads them, 0x00).
struct DeviceFirmware {
    DeviceLayout layout;
    std::vector<std::vector<unsigned char>> memory;
};

// On a job opened on a bootloader (OpenJob) whose device this job has not
// erased, in any state: queries the layout (QueryDeviceLayout) and reads
// every region back, type 3 included, through two handles of its own. The
// job's stop flag, stall period, I/O limit and progress are used (the read
// counts into readTotal and readDone); its state, regions, images and fault
// are left as they were, and nothing but the query and read-back requests is
// sent, so the device holds what it held. Returns None with `firmware`
// filled; otherwise `firmware` is empty and the fault says why: QueryIo
// (also for a job without handles), UnknownFamily, BadPacketSize,
// OverlappingRegions, RegionTooLarge, NoRegions (the device lists none),
// AlreadyErased, or the read-back's faults (ReadBackRegions).
JobFault ReadDeviceFirmware(DownloadJob& job, DeviceFirmware& firmware);

// Sends the reset request to a device that this job never erased (whatever
// a read found; the write's outcome is not examined), sets the state to
// JobIdle and returns 1. Returns 0, sending nothing, for a job without a
// write handle or one that erased its device: an erased device is reset
// only once it was verified (ResetDevice).
int32_t ResetReadDevice(DownloadJob& job);

// A message for the user about a failed read, in words of reading rather
// than verifying: "the device stopped answering while it was read".
const char* DescribeReadFault(JobFault fault);
