// Reading the device back and comparing it with the region images
// (VerifyDevice after programming, CompareDevice on a device left as it
// is). The read-back is pipelined: two request slots, each with a
// write of its own in flight, keep up to 10 requests outstanding while one
// read collects the replies, which are compared as they arrive. The loop
// tests its operations for completion and acts on every one that has ended;
// when a pass over them finds nothing to do, it sleeps until one of them
// ends (os::WaitForAnyDeviceIo), the stall period runs out or a short while
// has passed for the stop flag.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "firmware/boot_report.h"
#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "os/device_file.h"
#include "os/event.h"
#include "os/thread.h"
#include "support/oc_hand.h"

namespace {

constexpr uint32_t kMaxOutstanding = 10;

// The longest sleep between two looks at the stop flag while the device is
// silent.
constexpr uint32_t kStopLookMs = 50;

struct RequestSlot {
    explicit RequestSlot(os::NativeHandle event) : io(event) {}
    BootReport request;
    os::DeviceIo io;
    bool writing = false;
};

// The requests in flight, oldest first: each reply must answer the oldest.
class Outstanding {
public:
    void Push(uint32_t address, uint8_t size) {
        entries_[(first_ + count_) % kMaxOutstanding] = {address, size};
        ++count_;
    }
    bool PopIfOldest(uint32_t address, uint8_t size) {
        const Entry& oldest = entries_[first_];
        if (count_ == 0 || oldest.address != address || oldest.size != size) return false;
        first_ = (first_ + 1) % kMaxOutstanding;
        --count_;
        return true;
    }
    uint32_t Count() const { return count_; }

private:
    struct Entry {
        uint32_t address;
        uint8_t size;
    };
    Entry entries_[kMaxOutstanding] = {};
    uint32_t first_ = 0;
    uint32_t count_ = 0;
};

class Verifier {
public:
    // With `differences` the verifier reads every region to its end and notes
    // the first differing address of each; without, the first difference
    // ends the run.
    Verifier(const DownloadJob& job, os::NativeHandle writer, os::NativeHandle reader, os::NativeHandle events[3],
             std::vector<RegionDifference>* differences)
        : job_(job), writer_(writer), reader_(reader), slots_{RequestSlot(events[0]), RequestSlot(events[1])},
          read_(events[2]), stallStart_(os::TickCountMs()), differences_(differences) {}

    // Reads back and compares every region that is not of type 3. Returns
    // JobFault::None when all matched.
    JobFault Run() {
        if (job_.progress != nullptr) {
            uint64_t total = 0;
            for (int32_t i = 0; i < job_.regionCount; ++i) {
                if (job_.regions[i].type != 3)
                    total += static_cast<uint64_t>(job_.regions[i].length) * static_cast<uint64_t>(job_.bytesPerAddress);
            }
            job_.progress->verifyTotal = total;
            job_.progress->verifyDone = 0;
        }
        for (int32_t i = 0; i < job_.regionCount; ++i) {
            if (job_.regions[i].type == 3) continue;
            const JobFault fault = RunRegion(i);
            if (fault != JobFault::None) return fault;
        }
        return differences_ != nullptr && !differences_->empty() ? JobFault::VerifyMismatch : JobFault::None;
    }

    // Stops whatever is still in flight and waits until it has ended.
    void Stop() {
        for (RequestSlot& slot : slots_) slot.io.Cancel();
        read_.Cancel();
    }

private:
    JobFault RunRegion(int32_t index) {
        region_ = index;
        const RegionEntry& region = job_.regions[index];
        end_ = static_cast<uint64_t>(region.start) + region.length;
        step_ = static_cast<uint32_t>(job_.packetDataSize / job_.bytesPerAddress);
        nextAddress_ = region.start;
        if (nextAddress_ < end_ && !Send(slots_[0])) return JobFault::VerifyIo;
        bool idle = false;  // the last pass sent nothing and compared nothing
        while (outstanding_.Count() > 0 || nextAddress_ < end_) {
            if (StopRaised(job_)) return JobFault::Stopped;
            if (idle) AwaitChange();
            idle = true;
            const uint32_t now = os::TickCountMs();
            if (now - stallStart_ > job_.stallPeriodMs) {
                if (stalled_) return JobFault::VerifyStalled;
                stalled_ = true;
                stallStart_ = now;
            }
            for (RequestSlot& slot : slots_) {
                if (slot.writing) {
                    const os::IoStatus status = slot.io.Test();
                    if (status == os::IoStatus::Failed) return JobFault::VerifyIo;
                    slot.writing = status == os::IoStatus::Pending;
                }
                if (!slot.writing && outstanding_.Count() < kMaxOutstanding && nextAddress_ < end_) {
                    if (!Send(slot)) return JobFault::VerifyIo;
                    idle = false;
                }
            }
            if (reading_) {
                const os::IoStatus status = read_.Test();
                if (status == os::IoStatus::Failed) return JobFault::VerifyIo;
                if (status == os::IoStatus::Done) {
                    reading_ = false;
                    stalled_ = false;
                    idle = false;
                    if (read_.Transferred() != kBootReportSize) return JobFault::VerifyIo;
                    const JobFault fault = Compare();
                    if (fault != JobFault::None) return fault;
                    if (outstanding_.Count() > 0 && !StartRead()) return JobFault::VerifyIo;
                }
            }
        }
        return JobFault::None;
    }

    // Sleeps until one of the operations in flight ends, the current stall
    // period is over, or kStopLookMs have passed.
    void AwaitChange() {
        os::DeviceIo* inFlight[3];
        uint32_t count = 0;
        for (RequestSlot& slot : slots_) {
            if (slot.writing) inFlight[count++] = &slot.io;
        }
        if (reading_) inFlight[count++] = &read_;
        if (count == 0) return;
        const uint32_t elapsed = os::TickCountMs() - stallStart_;
        const uint32_t periodLeft = elapsed > job_.stallPeriodMs ? 0 : job_.stallPeriodMs - elapsed + 1;
        os::WaitForAnyDeviceIo(inFlight, count, std::min(periodLeft, kStopLookMs));
    }

    // Size of the request for nextAddress_: a whole packet of whole
    // addresses (as programmed), or the addresses left of the region.
    uint8_t RequestSize() const {
        const uint64_t left = end_ - nextAddress_;
        if (left < step_) return static_cast<uint8_t>(left * static_cast<uint32_t>(job_.bytesPerAddress));
        return static_cast<uint8_t>(WholeAddressPacketBytes(job_.packetDataSize, job_.bytesPerAddress));
    }

    bool Send(RequestSlot& slot) {
        const auto address = static_cast<uint32_t>(nextAddress_);
        const uint8_t size = RequestSize();
        slot.request = ReadBackRequest(address, size);
        const os::IoStatus status = slot.io.StartWrite(writer_, slot.request.bytes, kBootReportSize);
        if (status == os::IoStatus::Failed) return false;
        slot.writing = status == os::IoStatus::Pending;
        CountReport(job_, &JobProgress::reportsWritten);
        outstanding_.Push(address, size);
        nextAddress_ += step_;
        stalled_ = false;
        return reading_ || StartRead();
    }

    bool StartRead() {
        if (read_.StartRead(reader_, reply_.bytes, kBootReportSize) == os::IoStatus::Failed) return false;
        reading_ = true;
        return true;
    }

    // Compares one reply with the image of the region being verified.
    JobFault Compare() {
        const unsigned char* bytes = reply_.bytes;
        const uint32_t r = GetLittleEndian32(&bytes[kBootAddressOffset]);
        const uint32_t s = bytes[kBootCountOffset];
        // A reply must answer the oldest request and fit its own data field;
        // every request lies inside its region's own bytes.
        if (s > kBootDataFieldSize || !outstanding_.PopIfOldest(r, static_cast<uint8_t>(s)))
            return JobFault::VerifyBadReply;

        const RegionEntry& region = job_.regions[region_];
        const RegionImage& image = job_.images[region_];
        const uint64_t bpa = static_cast<uint64_t>(job_.bytesPerAddress);
        const uint64_t position = (static_cast<uint64_t>(r) - region.start) * bpa;
        const unsigned char* expected = image.Bytes() + position;
        const unsigned char* received = &bytes[kBootReportSize - s];
        const uint64_t firstByte = static_cast<uint64_t>(r) * bpa;
        for (uint32_t i = 0; i < s; ++i) {
            if (received[i] == expected[i]) continue;
            // The bytes the device lacks follow the address, not the reply.
            if (IsMissingByte(firstByte + i, job_.bytesPerAddress)) continue;
            if (bpa == 2 && ToleratedAtBootCopy(r, i, received[i])) continue;
            if (differences_ == nullptr) return JobFault::VerifyMismatch;
            if (differences_->empty() || differences_->back().region != region_)
                differences_->push_back(RegionDifference{region_, r + static_cast<uint32_t>(i / bpa)});
            break;
        }
        CountProgress(job_, &JobProgress::verifyDone, s);
        CountReport(job_, &JobProgress::repliesRead);
        return JobFault::None;
    }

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
    const os::NativeHandle writer_;
    const os::NativeHandle reader_;
    RequestSlot slots_[2];
    os::DeviceIo read_;
    BootReport reply_;
    bool reading_ = false;
    Outstanding outstanding_;
    int32_t region_ = 0;
    uint64_t end_ = 0;
    uint32_t step_ = 1;
    uint64_t nextAddress_ = 0;
    uint32_t stallStart_;
    bool stalled_ = false;
    std::vector<RegionDifference>* differences_;
};

// Opens the verifier's own handles and runs it on the job.
JobFault RunVerifier(DownloadJob& job, std::vector<RegionDifference>* differences) {
    // Unnamed: a named event would be shared with any other process that
    // opens the same name, and its completions would be taken for ours.
    OCHand_CloseHandle writeEvent(nullptr), writeEvent2(nullptr), readEvent(nullptr);
    writeEvent.Reset(os::CreateEventObject(true, true));
    writeEvent2.Reset(os::CreateEventObject(true, true));
    readEvent.Reset(os::CreateEventObject(true, true));
    if (writeEvent.IsEmpty() || writeEvent2.IsEmpty() || readEvent.IsEmpty()) return JobFault::VerifyOpenFailed;

    OCHand_CloseHandle writer(nullptr), reader(nullptr);
    writer.Reset(os::OpenDeviceFile(job.devicePath, os::DeviceAccess::Write));
    if (writer.IsEmpty()) return JobFault::VerifyOpenFailed;
    reader.Reset(os::OpenDeviceFile(job.devicePath, os::DeviceAccess::Read));
    if (reader.IsEmpty()) return JobFault::VerifyOpenFailed;

    os::NativeHandle events[3] = {writeEvent.value, writeEvent2.value, readEvent.value};
    Verifier verifier(job, writer.value, reader.value, events, differences);
    const JobFault fault = verifier.Run();
    if (fault != JobFault::None) verifier.Stop();
    return fault;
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
