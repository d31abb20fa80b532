// Erasing and programming the device (ProgramDevice), and the reset that
// ends a verified run (ResetDevice).
#include <cstring>

#include "firmware/boot_report.h"
#include "firmware/bootloader.h"
#include "firmware/download_job.h"

namespace {

// Writes every packet of one region that holds anything but erased bytes.
// `packet` is the program request buffer shared by all regions: the
// program-complete request that ends a region is that buffer with its
// command changed, so it still holds the last packet's bytes. A packet
// carries whole addresses only (WholeAddressPacketBytes): with two bytes per
// address and an odd packet data size, a packet that ended inside an address
// would leave the next packet's address field naming a byte it cannot name.
bool ProgramRegion(const DownloadJob& job, int32_t index, BootReport& packet) {
    const RegionEntry& region = job.regions[index];
    const unsigned char* image = job.images[index].Bytes();
    const uint32_t bpa = static_cast<uint32_t>(job.bytesPerAddress);
    const uint32_t n = WholeAddressPacketBytes(job.packetDataSize, job.bytesPerAddress);
    const uint64_t end = static_cast<uint64_t>(region.start) + region.length;
    unsigned char* bytes = packet.bytes;

    uint64_t a = region.start;
    size_t p = 0;
    uint32_t sub = 1;
    bool gap = false;
    while (a < end) {
        bytes[kBootCommandOffset] = BootCmdProgram;
        PutLittleEndian32(&bytes[kBootAddressOffset], static_cast<uint32_t>(a));
        uint32_t k = 0;
        bool blank = true;
        do {
            const unsigned char b = image[p++];
            bytes[kBootReportSize - n + k] = b;
            // A byte the device lacks never makes a packet worth sending.
            if (b != 0xFF && !IsMissingByte(a * bpa + sub - 1, job.bytesPerAddress)) blank = false;
            if (sub == bpa) {
                ++a;
                sub = 1;
            } else {
                ++sub;
            }
            ++k;
        } while (a < end && k < n);
        if (a >= end) {
            // The last packet of a region: its data end at offset 64 with
            // zeros in front.
            std::memmove(&bytes[kBootReportSize - k], &bytes[kBootReportSize - n], k);
            std::memset(&bytes[kBootDataOffset], 0, kBootDataFieldSize - k);
        }
        bytes[kBootCountOffset] = static_cast<unsigned char>(k);

        if (blank) {
            gap = true;
            continue;
        }
        if (gap) {
            if (!WriteBootReport(job.writeHandle.value, CommandRequest(BootCmdProgramComplete), job.ioTimeoutMs))
                return false;
            gap = false;
        }
        if (!WriteBootReport(job.writeHandle.value, packet, job.ioTimeoutMs)) return false;
    }
    bytes[kBootCommandOffset] = BootCmdProgramComplete;
    return WriteBootReport(job.writeHandle.value, packet, job.ioTimeoutMs);
}

}  // namespace

void ProgramDevice(DownloadJob& job) {
    if (job.writeHandle.IsEmpty() || job.state != JobImageReady) return;
    job.fault = JobFault::ProgramIo;
    if (!WriteBootReport(job.writeHandle.value, CommandRequest(BootCmdErase), job.ioTimeoutMs)) return;
    // The bootloader answers the query once the erase is done; its answer is
    // not needed again.
    if (!WriteBootReport(job.writeHandle.value, CommandRequest(BootCmdQuery), job.ioTimeoutMs)) return;
    BootReport reply;
    if (!ReadBootReport(job.readHandle.value, reply, job.ioTimeoutMs)) return;

    BootReport packet;
    for (const bool typeThreePass : {true, false}) {
        for (int32_t i = 0; i < job.regionCount; ++i) {
            if ((job.regions[i].type == 3) != typeThreePass) continue;
            if (!ProgramRegion(job, i, packet)) return;
        }
    }
    job.state = JobProgrammed;
    job.fault = JobFault::None;
}

int32_t ResetDevice(DownloadJob& job) {
    if (job.writeHandle.IsEmpty() || job.state != JobVerified) return 0;
    WriteBootReport(job.writeHandle.value, CommandRequest(BootCmdReset), job.ioTimeoutMs);
    job.state = JobIdle;
    return 1;
}
