// The link to the bootloader and the device query: OpenJob, CloseJob,
// QueryDevice and QueryDeviceLayout.
#include <cstring>

#include "firmware/boot_report.h"
#include "firmware/checked_firmware.h"
#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "firmware/region_image.h"
#include "os/device_file.h"

namespace {

// Reads the reply's fields. Returns the fault of a device that cannot be
// served: an unknown family code, or a packet data size of 0, beyond the
// data field or below one address (a read-back step of no addresses would
// never end). The region table is checked by LoadRegionImages.
JobFault ReadQueryReply(const BootReport& report, DeviceLayout& reply) {
    const unsigned char* bytes = report.bytes;
    reply.bytesPerAddress = BytesPerAddressForFamily(bytes[kQueryFamilyCodeOffset]);
    reply.packetDataSize = bytes[kQueryPacketDataSizeOffset];
    if (reply.bytesPerAddress == 0) return JobFault::UnknownFamily;
    if (reply.packetDataSize == 0 || reply.packetDataSize > kMaxPacketDataSize ||
        reply.packetDataSize < reply.bytesPerAddress)
        return JobFault::BadPacketSize;
    for (reply.regionCount = 0; reply.regionCount < kMaxRegions; ++reply.regionCount) {
        const unsigned char* entry = &bytes[kQueryRegionsOffset + kQueryRegionStride * reply.regionCount];
        if (entry[0] == kQueryEndOfRegions) break;
        RegionEntry& region = reply.regions[reply.regionCount];
        region.type = entry[0];
        region.start = GetLittleEndian32(entry + 1);
        region.length = GetLittleEndian32(entry + 5);
    }
    return JobFault::None;
}

// Writes the query and reads its reply on the job's own handles.
JobFault AskForLayout(const DownloadJob& job, DeviceLayout& reply) {
    if (!WriteBootReport(job.writeHandle.value, CommandRequest(BootCmdQuery), job.ioTimeoutMs)) return JobFault::QueryIo;
    CountReport(job, &JobProgress::reportsWritten);
    BootReport report;
    if (!ReadBootReport(job.readHandle.value, report, job.ioTimeoutMs)) return JobFault::QueryIo;
    CountReport(job, &JobProgress::repliesRead);
    return ReadQueryReply(report, reply);
}

}  // namespace

JobFault QueryDeviceLayout(const DownloadJob& job, DeviceLayout& layout) {
    layout = DeviceLayout{};
    if (job.writeHandle.IsEmpty() || job.readHandle.IsEmpty()) return JobFault::QueryIo;
    DeviceLayout reply;
    const JobFault fault = AskForLayout(job, reply);
    if (fault != JobFault::None) return fault;
    int32_t first = 0, second = 0;
    if (FindOverlappingRegions(reply.regions, reply.regionCount, first, second)) return JobFault::OverlappingRegions;
    for (int32_t i = 0; i < reply.regionCount; ++i) {
        if (RegionImageSize(reply.regions[i], reply.bytesPerAddress) == 0) return JobFault::RegionTooLarge;
    }
    layout = reply;
    return JobFault::None;
}

void CloseJob(DownloadJob& job) {
    job.writeHandle.Release();
    job.readHandle.Release();
    job.regionCount = 0;
    for (RegionImage& image : job.images) image.Free();
}

int32_t OpenJob(DownloadJob& job, const char* devicePath) {
    CloseJob(job);
    // A path that does not fit would open one device and name another.
    if (devicePath == nullptr || std::strlen(devicePath) >= sizeof job.devicePath) return 0;
    job.writeHandle.Reset(os::OpenDeviceFile(devicePath, os::DeviceAccess::Write));
    if (job.writeHandle.IsEmpty()) return 0;
    job.readHandle.Reset(os::OpenDeviceFile(devicePath, os::DeviceAccess::Read));
    if (job.readHandle.IsEmpty()) {
        CloseJob(job);
        return 0;
    }
    std::strcpy(job.devicePath, devicePath);
    return 1;
}

void QueryDevice(DownloadJob& job) {
    if (job.writeHandle.IsEmpty() || job.state != JobFileChecked) return;
    job.regionCount = 0;
    DeviceLayout reply;
    job.fault = AskForLayout(job, reply);
    if (job.fault != JobFault::None) return;
    int32_t first = 0, second = 0;
    LoadRegionImages(job, reply.regions, reply.regionCount, reply.bytesPerAddress, first, second);
    // A refused table leaves the job's layout as it was.
    if (job.fault != JobFault::OverlappingRegions && job.fault != JobFault::RegionTooLarge)
        job.packetDataSize = reply.packetDataSize;
    if (job.progress != nullptr && job.regionCount > 0) {
        uint64_t readBack = 0;
        for (int32_t i = 0; i < job.regionCount; ++i) {
            if (job.regions[i].type != 3)
                readBack += static_cast<uint64_t>(job.regions[i].length) * static_cast<uint64_t>(job.bytesPerAddress);
        }
        job.progress->readBackBytes = readBack;
        job.progress->packetBytes = WholeAddressPacketBytes(job.packetDataSize, job.bytesPerAddress);
    }
}

namespace {

// A table that cannot be served is refused before anything is allocated;
// the job then keeps no regions, so nothing can reach a missing image.
// Regions that overlap would be written twice, the later write undoing the
// earlier; with type-3 regions never read back, nothing would tell. False
// with the job's fault set and the regions at fault in `first` and `second`.
bool ServableRegionTable(DownloadJob& job, const RegionEntry* regions, int32_t count, int32_t bytesPerAddress,
                         int32_t& first, int32_t& second) {
    first = second = 0;
    if (FindOverlappingRegions(regions, count, first, second)) {
        job.fault = JobFault::OverlappingRegions;
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (RegionImageSize(regions[i], bytesPerAddress) == 0) {
            first = second = i;
            job.fault = JobFault::RegionTooLarge;
            return false;
        }
    }
    return true;
}

// Places the checked file in the prepared images. The text the file check
// read, not the file again: what was checked is what is programmed and
// compared. False, with the job's fault set, when it cannot be placed or
// places nothing.
bool PlaceCheckedFirmware(DownloadJob& job) {
    job.state = JobIdle;
    job.fault = JobFault::MappingFailed;
    FirmwareCheck& check = job.mapped;
    const std::shared_ptr<const CheckedFirmware> firmware = job.firmware;
    UseCheckedFirmware(firmware, job, &check);
    if (job.state != JobFileChecked) return false;
    // A device that lists no regions, or a file made for another memory
    // layout, would be erased and given nothing of the file, and the
    // read-back of the erased memory would match: refuse before the erase.
    if (check.placedBytes == 0) {
        job.regionCount = 0;
        for (RegionImage& image : job.images) image.Free();
        job.fault = JobFault::NoFirmwareData;
        return false;
    }
    return true;
}

}  // namespace

void LoadRegionImages(DownloadJob& job, const RegionEntry* regions, int32_t count, int32_t bytesPerAddress,
                      int32_t& first, int32_t& second) {
    if (job.state != JobFileChecked) return;
    job.regionCount = 0;
    job.mapped = FirmwareCheck{};
    if (!ServableRegionTable(job, regions, count, bytesPerAddress, first, second)) return;
    job.bytesPerAddress = bytesPerAddress;
    job.regionCount = count;
    for (int32_t i = 0; i < count; ++i) job.regions[i] = regions[i];
    if (PrepareRegionImages(job) != 1) {
        job.regionCount = 0;
        job.fault = JobFault::NoMemory;
        return;
    }
    if (!PlaceCheckedFirmware(job)) return;
    job.state = JobImageReady;
    job.fault = JobFault::None;
}
