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
// command changed, so it still holds the last packet's bytes.
bool ProgramRegion(const DownloadJob& job, int32_t index, BootReport& packet) {
    const RegionEntry& region = job.regions[index];
    const unsigned char* image = job.images[index].Bytes();
    const uint32_t bpa = static_cast<uint32_t>(job.bytesPerAddress);
    const uint32_t n = static_cast<uint32_t>(job.packetDataSize);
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
            // With two bytes per address the second byte of an odd address
            // never makes a packet worth sending.
            if (b != 0xFF && !(bpa == 2 && (a & 1) != 0 && sub == 2)) blank = false;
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
            if (!WriteBootReport(job.writeHandle.value, CommandRequest(BootCmdProgramComplete))) return false;
            gap = false;
        }
        if (!WriteBootReport(job.writeHandle.value, packet)) return false;
    }
    bytes[kBootCommandOffset] = BootCmdProgramComplete;
    return WriteBootReport(job.writeHandle.value, packet);
}

}  // namespace

void ProgramDevice(DownloadJob& job) {
    if (job.writeHandle.IsEmpty() || job.state != JobImageReady) return;
    if (!WriteBootReport(job.writeHandle.value, CommandRequest(BootCmdErase))) return;
    // The bootloader answers the query once the erase is done; its answer is
    // not needed again.
    if (!WriteBootReport(job.writeHandle.value, CommandRequest(BootCmdQuery))) return;
    BootReport reply;
    if (!ReadBootReport(job.readHandle.value, reply)) return;

    BootReport packet;
    for (const bool typeThreePass : {true, false}) {
        for (int32_t i = 0; i < job.regionCount; ++i) {
            if ((job.regions[i].type == 3) != typeThreePass) continue;
            if (!ProgramRegion(job, i, packet)) return;
        }
    }
    job.state = JobProgrammed;
}

int32_t ResetDevice(DownloadJob& job) {
    if (job.writeHandle.IsEmpty() || job.state != JobVerified) return 0;
    WriteBootReport(job.writeHandle.value, CommandRequest(BootCmdReset));
    job.state = JobIdle;
    return 1;
}
