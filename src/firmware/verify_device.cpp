// Comparing a device's memory with the job's region images (VerifyDevice
// after programming, CompareDevice on a device left as it is), over the
// pipelined read-back (firmware/read_back.h): each reply is compared as it
// arrives.
#include <vector>

#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/read_back.h"

namespace {

class Comparison final : public ReadBackSink {
public:
    // With `differences` every region is read to its end and the first
    // differing address of each is noted; without, the first difference
    // ends the read-back.
    Comparison(const DownloadJob& job, std::vector<RegionDifference>* differences)
        : job_(job), differences_(differences) {}

    JobFault Take(int32_t region, uint32_t r, const unsigned char* received, uint32_t s) override {
        const RegionEntry& entry = job_.regions[region];
        const RegionImage& image = job_.images[region];
        const uint64_t bpa = static_cast<uint64_t>(job_.bytesPerAddress);
        const uint64_t position = (static_cast<uint64_t>(r) - entry.start) * bpa;
        const unsigned char* expected = image.Bytes() + position;
        const uint64_t firstByte = static_cast<uint64_t>(r) * bpa;
        for (uint32_t i = 0; i < s; ++i) {
            if (received[i] == expected[i]) continue;
            // The bytes the device lacks follow the address, not the reply.
            if (IsMissingByte(firstByte + i, job_.bytesPerAddress)) continue;
            if (bpa == 2 && ToleratedAtBootCopy(r, i, received[i])) continue;
            if (differences_ == nullptr) return JobFault::VerifyMismatch;
            if (differences_->empty() || differences_->back().region != region)
                differences_->push_back(RegionDifference{region, r + static_cast<uint32_t>(i / bpa)});
            break;
        }
        return JobFault::None;
    }

    bool FoundDifferences() const { return differences_ != nullptr && !differences_->empty(); }

private:
    // The bytes that the image builder copies from address 0 into the region
    // at kBootCopyRegionStart: the device may hold any of them there.
    bool ToleratedAtBootCopy(uint32_t r, uint32_t i, unsigned char value) const {
        if (r != kBootCopyRegionStart || i >= kBootCopyBytes) return false;
        const RegionImage* copy = nullptr;
        for (int32_t k = 0; k < job_.regionCount; ++k) {
            if (job_.regions[k].start == kBootCopyRegionStart) copy = &job_.images[k];
        }
        if (copy == nullptr || copy->Size() < kBootCopyBytes) return false;
        for (uint32_t j = i; j < kBootCopyBytes; ++j) {
            if (copy->Bytes()[j] == value) return true;
        }
        return false;
    }

    const DownloadJob& job_;
    std::vector<RegionDifference>* differences_;
};

// Reads back every region of the job except those of type 3 and compares
// it with the images.
JobFault RunVerifier(DownloadJob& job, std::vector<RegionDifference>* differences) {
    ReadBackPlan plan;
    plan.devicePath = job.devicePath;
    plan.regions = job.regions;
    plan.regionCount = job.regionCount;
    plan.bytesPerAddress = job.bytesPerAddress;
    plan.packetDataSize = job.packetDataSize;
    plan.stallPeriodMs = job.stallPeriodMs;
    plan.stop = job.stop;
    plan.progress = job.progress;
    Comparison comparison(job, differences);
    const JobFault fault = ReadBackRegions(plan, comparison);
    if (fault != JobFault::None) return fault;
    return comparison.FoundDifferences() ? JobFault::VerifyMismatch : JobFault::None;
}

}  // namespace

void VerifyDevice(DownloadJob& job) {
    if (job.writeHandle.IsEmpty() || job.state != JobProgrammed) return;
    job.fault = RunVerifier(job, nullptr);
    if (job.fault == JobFault::None) job.state = JobVerified;
}

void CompareDevice(DownloadJob& job, std::vector<RegionDifference>& differences) {
    differences.clear();
    if (job.writeHandle.IsEmpty() || job.state != JobImageReady || job.eraseSent) return;
    job.compared = true;
    job.fault = RunVerifier(job, &differences);
    if (job.fault == JobFault::None) job.state = JobVerified;
}

int32_t ResetComparedDevice(DownloadJob& job) {
    if (job.writeHandle.IsEmpty() || !job.compared || job.eraseSent) return 0;
    WriteBootReport(job.writeHandle.value, CommandRequest(BootCmdReset), job.ioTimeoutMs);
    job.state = JobIdle;
    return 1;
}
