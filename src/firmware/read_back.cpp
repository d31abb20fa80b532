// The pipelined read-back. The loop tests its operations for completion and
// acts on every one that has ended; when a pass over them finds nothing to
// do, it sleeps until one of them ends, the stall period runs out or a short
// while has passed for the stop flag.
#include "firmware/read_back.h"

#include <algorithm>
#include <cstddef>

#include "firmware/boot_report.h"
#include "firmware/report_trace.h"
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

bool Included(const ReadBackPlan& plan, int32_t index) {
    return plan.withTypeThree || plan.regions[index].type != 3;
}

class Reader {
public:
    Reader(const ReadBackPlan& plan, ReadBackSink& sink, os::NativeHandle writer, os::NativeHandle reader,
           os::NativeHandle events[3])
        : plan_(plan), sink_(sink), writer_(writer), reader_(reader),
          slots_{RequestSlot(events[0]), RequestSlot(events[1])}, read_(events[2]),
          stallStart_(os::TickCountMs()) {}

    JobFault Run() {
        if (plan_.progress != nullptr) {
            uint64_t total = 0;
            for (int32_t i = 0; i < plan_.regionCount; ++i) {
                if (Included(plan_, i))
                    total += static_cast<uint64_t>(plan_.regions[i].length) * static_cast<uint64_t>(plan_.bytesPerAddress);
            }
            plan_.progress->*plan_.total = total;
            plan_.progress->*plan_.done = 0;
            NoteProgressTime(plan_.progress, plan_.startMs);
        }
        for (int32_t i = 0; i < plan_.regionCount; ++i) {
            if (!Included(plan_, i)) continue;
            const JobFault fault = RunRegion(i);
            if (fault != JobFault::None) return fault;
        }
        return JobFault::None;
    }

    // Stops whatever is still in flight and waits until it has ended.
    void Stop() {
        for (RequestSlot& slot : slots_) slot.io.Cancel();
        read_.Cancel();
    }

private:
    bool Stopped() const { return plan_.stop != nullptr && plan_.stop->load(); }

    void Count(std::atomic<uint32_t> JobProgress::*counter) {
        if (plan_.progress != nullptr) ++(plan_.progress->*counter);
    }

    JobFault RunRegion(int32_t index) {
        region_ = index;
        const RegionEntry& region = plan_.regions[index];
        end_ = static_cast<uint64_t>(region.start) + region.length;
        step_ = static_cast<uint32_t>(plan_.packetDataSize / plan_.bytesPerAddress);
        nextAddress_ = region.start;
        if (nextAddress_ < end_ && !Send(slots_[0])) return JobFault::VerifyIo;
        bool idle = false;  // the last pass sent nothing and took nothing
        while (outstanding_.Count() > 0 || nextAddress_ < end_) {
            if (Stopped()) return JobFault::Stopped;
            if (idle) AwaitChange();
            idle = true;
            if (StallRanOut()) return JobFault::VerifyStalled;
            JobFault fault = SendRequests(idle);
            if (fault == JobFault::None) fault = TakeFinishedRead(idle);
            if (fault != JobFault::None) return fault;
        }
        return JobFault::None;
    }

    // Whether a second stall period in a row has passed without a reply; at
    // the end of the first one the next begins.
    bool StallRanOut() {
        const uint32_t now = os::TickCountMs();
        if (now - stallStart_ <= plan_.stallPeriodMs) return false;
        if (stalled_) return true;
        stalled_ = true;
        stallStart_ = now;
        return false;
    }

    // Frees each slot whose write has ended, and sends the next request from
    // a free slot while fewer than kMaxOutstanding are unanswered; `idle`
    // turns false when one was sent.
    JobFault SendRequests(bool& idle) {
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
        return JobFault::None;
    }

    // Takes the reply of a read that has ended and starts the next read while
    // requests are unanswered; `idle` turns false when a reply came.
    JobFault TakeFinishedRead(bool& idle) {
        if (!reading_) return JobFault::None;
        const os::IoStatus status = read_.Test();
        if (status == os::IoStatus::Failed) return JobFault::VerifyIo;
        if (status != os::IoStatus::Done) return JobFault::None;
        reading_ = false;
        stalled_ = false;
        idle = false;
        if (read_.Transferred() != kBootReportSize) return JobFault::VerifyIo;
        const JobFault fault = TakeReply();
        if (fault != JobFault::None) return fault;
        if (outstanding_.Count() > 0 && !StartRead()) return JobFault::VerifyIo;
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
        const uint32_t periodLeft = elapsed > plan_.stallPeriodMs ? 0 : plan_.stallPeriodMs - elapsed + 1;
        os::WaitForAnyDeviceIo(inFlight, count, std::min(periodLeft, kStopLookMs));
    }

    // Size of the request for nextAddress_: a whole packet of whole
    // addresses (as programmed), or the addresses left of the region.
    uint8_t RequestSize() const {
        const uint64_t left = end_ - nextAddress_;
        if (left < step_) return static_cast<uint8_t>(left * static_cast<uint32_t>(plan_.bytesPerAddress));
        return static_cast<uint8_t>(WholeAddressPacketBytes(plan_.packetDataSize, plan_.bytesPerAddress));
    }

    bool Send(RequestSlot& slot) {
        const auto address = static_cast<uint32_t>(nextAddress_);
        const uint8_t size = RequestSize();
        slot.request = ReadBackRequest(address, size);
        const os::IoStatus status = slot.io.StartWrite(writer_, slot.request.bytes, kBootReportSize);
        if (status == os::IoStatus::Failed) return false;
        TraceReport(ReportWay::Sent, slot.request);
        slot.writing = status == os::IoStatus::Pending;
        Count(&JobProgress::reportsWritten);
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

    // Hands one reply to the sink.
    JobFault TakeReply() {
        TraceReport(ReportWay::Received, reply_);
        const unsigned char* bytes = reply_.bytes;
        const uint32_t address = GetLittleEndian32(&bytes[kBootAddressOffset]);
        const uint32_t count = bytes[kBootCountOffset];
        // A reply must answer the oldest request and fit its own data field;
        // every request lies inside its region's own bytes.
        if (count > kBootDataFieldSize || !outstanding_.PopIfOldest(address, static_cast<uint8_t>(count)))
            return JobFault::VerifyBadReply;
        const JobFault fault = sink_.Take(region_, address, &bytes[kBootReportSize - count], count);
        if (fault != JobFault::None) return fault;
        if (plan_.progress != nullptr) plan_.progress->*plan_.done += count;
        Count(&JobProgress::repliesRead);
        return JobFault::None;
    }

    const ReadBackPlan& plan_;
    ReadBackSink& sink_;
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
};

}  // namespace

JobFault ReadBackRegions(const ReadBackPlan& plan, ReadBackSink& sink) {
    // Unnamed: a named event would be shared with any other process that
    // opens the same name, and its completions would be taken for ours.
    OCHand_CloseHandle writeEvent(nullptr), writeEvent2(nullptr), readEvent(nullptr);
    writeEvent.Reset(os::CreateEventObject(true, true));
    writeEvent2.Reset(os::CreateEventObject(true, true));
    readEvent.Reset(os::CreateEventObject(true, true));
    if (writeEvent.IsEmpty() || writeEvent2.IsEmpty() || readEvent.IsEmpty()) return JobFault::VerifyOpenFailed;

    OCHand_CloseHandle writer(nullptr), reader(nullptr);
    writer.Reset(os::OpenDeviceFile(plan.devicePath, os::DeviceAccess::Write));
    if (writer.IsEmpty()) return JobFault::VerifyOpenFailed;
    reader.Reset(os::OpenDeviceFile(plan.devicePath, os::DeviceAccess::Read));
    if (reader.IsEmpty()) return JobFault::VerifyOpenFailed;

    os::NativeHandle events[3] = {writeEvent.value, writeEvent2.value, readEvent.value};
    Reader read(plan, sink, writer.value, reader.value, events);
    const JobFault fault = read.Run();
    if (fault != JobFault::None) read.Stop();
    return fault;
}
