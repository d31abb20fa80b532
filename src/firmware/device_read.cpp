// ReadDeviceFirmware: the query, then every region read into memory.
#include "firmware/device_read.h"

#include <algorithm>
#include <cstring>

#include "firmware/boot_report.h"
#include "firmware/read_back.h"

namespace {

// Copies each reply into its region's memory.
class Keeper final : public ReadBackSink {
public:
    explicit Keeper(DeviceFirmware& firmware) : firmware_(firmware) {}

    JobFault Take(int32_t region, uint32_t address, const unsigned char* bytes, uint32_t count) override {
        const DeviceLayout& layout = firmware_.layout;
        std::vector<unsigned char>& memory = firmware_.memory[static_cast<size_t>(region)];
        const uint64_t at = (static_cast<uint64_t>(address) - layout.regions[region].start) *
                            static_cast<uint64_t>(layout.bytesPerAddress);
        // Every request lies inside its region (ReadBackRegions); the bound
        // keeps a copy inside the memory whatever the reply says.
        if (at >= memory.size()) return JobFault::None;
        const size_t kept = static_cast<size_t>(std::min<uint64_t>(count, memory.size() - at));
        std::memcpy(memory.data() + at, bytes, kept);
        return JobFault::None;
    }

private:
    DeviceFirmware& firmware_;
};

}  // namespace

JobFault ReadDeviceFirmware(DownloadJob& job, DeviceFirmware& firmware) {
    firmware = DeviceFirmware{};
    if (job.eraseSent) return JobFault::AlreadyErased;
    DeviceLayout layout;
    JobFault fault = QueryDeviceLayout(job, layout);
    if (fault != JobFault::None) return fault;
    if (layout.regionCount == 0) return JobFault::NoRegions;

    DeviceFirmware read;
    read.layout = layout;
    for (int32_t i = 0; i < layout.regionCount; ++i)
        read.memory.emplace_back(static_cast<size_t>(layout.regions[i].length) *
                                 static_cast<size_t>(layout.bytesPerAddress), 0x00);

    ReadBackPlan plan;
    plan.devicePath = job.devicePath;
    plan.regions = layout.regions;
    plan.regionCount = layout.regionCount;
    plan.bytesPerAddress = layout.bytesPerAddress;
    plan.packetDataSize = layout.packetDataSize;
    plan.withTypeThree = true;
    plan.stallPeriodMs = job.stallPeriodMs;
    plan.stop = job.stop;
    plan.progress = job.progress;
    plan.total = &JobProgress::readTotal;
    plan.done = &JobProgress::readDone;
    plan.startMs = &JobProgress::readStartMs;
    Keeper keeper(read);
    fault = ReadBackRegions(plan, keeper);
    if (fault != JobFault::None) return fault;
    firmware = std::move(read);
    return JobFault::None;
}

int32_t ResetReadDevice(DownloadJob& job) {
    if (job.writeHandle.IsEmpty() || job.eraseSent) return 0;
    WriteBootReport(job.writeHandle.value, CommandRequest(BootCmdReset), job.ioTimeoutMs);
    job.state = JobIdle;
    return 1;
}

const char* DescribeReadFault(JobFault fault) {
    switch (fault) {
        case JobFault::VerifyOpenFailed: return "the bootloader could not be opened for reading";
        case JobFault::VerifyIo: return "the device could not be read: it left the bus or a read-back failed";
        case JobFault::VerifyStalled: return "the device stopped answering while it was read";
        case JobFault::VerifyBadReply: return "a read-back reply did not answer its request";
        case JobFault::Stopped: return "the read was stopped";
        default: return DescribeJobFault(fault);
    }
}
