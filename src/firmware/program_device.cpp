// Erasing and programming the device (ProgramDevice), and the reset that
// ends a verified run (ResetDevice).
#include <algorithm>
#include <cstring>
#include <memory>

#include "firmware/boot_report.h"
#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/report_trace.h"
#include "os/device_file.h"
#include "os/event.h"
#include "os/thread.h"
#include "support/oc_hand.h"
#include "support/timeline.h"

namespace {

// Writes in flight while the program requests go out, where the system
// queues writes (os::DeviceWritesQueue): the next report already waits
// behind the one being carried, so the link carries a report in every frame
// even when the end of a write is seen only at the end of its frame, or this
// thread is woken late by up to a frame. Elsewhere one is all there can be.
constexpr uint32_t kQueuedProgramWrites = 2;

// The program requests on their way, in the order they were written: up to
// `depth` overlapped writes on the job's write handle. Each write must carry
// its whole report within the job's ioTimeoutMs of being waited for, as a
// synchronous write must; a write that fails, times out or falls short fails
// the sending, and whatever is still in flight is cancelled when the queue
// goes.
class ProgramQueue {
public:
    explicit ProgramQueue(const DownloadJob& job)
        : job_(job), depth_(os::DeviceWritesQueue() ? kQueuedProgramWrites : 1) {
        for (uint32_t i = 0; i < depth_; ++i) {
            const os::NativeHandle event = os::CreateEventObject(true, false);
            if (event == nullptr) return;
            slots_[i] = std::make_unique<Slot>(event);
        }
        ready_ = true;
    }

    // Whether the queue has what it needs to write (its events).
    bool Ready() const { return ready_; }

    // Starts writing `report` behind those in flight and returns once fewer
    // than `depth` are left in flight, waiting for the oldest. With depth 1
    // that is the write's own end: a synchronous write.
    bool Send(const BootReport& report) {
        Slot& slot = *slots_[(first_ + count_) % depth_];
        slot.report = report;
        if (slot.io.StartWrite(job_.writeHandle.value, slot.report.bytes, kBootReportSize) == os::IoStatus::Failed)
            return false;
        TraceReport(ReportWay::Sent, slot.report);
        ++count_;
        while (count_ >= depth_) {
            if (!RetireOldest()) return false;
        }
        return true;
    }

    // Waits for every write still in flight, oldest first.
    bool Finish() {
        while (count_ > 0) {
            if (!RetireOldest()) return false;
        }
        return true;
    }

private:
    // One write and its event, which the slot owns and which outlives the
    // write (the write is cancelled and waited for when the slot goes).
    struct Slot {
        explicit Slot(os::NativeHandle madeEvent) : io(madeEvent) { event.Reset(madeEvent); }
        OCHand_CloseHandle event{nullptr};
        BootReport report;
        os::DeviceIo io;
    };

    // Waits for the oldest write; once its report is carried it counts for
    // the progress (a program request with the data bytes it carried).
    bool RetireOldest() {
        Slot& slot = *slots_[first_];
        first_ = (first_ + 1) % depth_;
        --count_;
        os::IoStatus status = slot.io.Wait(job_.ioTimeoutMs);
        if (status == os::IoStatus::Pending) status = slot.io.Cancel();
        if (status != os::IoStatus::Done || slot.io.Transferred() != kBootReportSize) return false;
        CountReport(job_, &JobProgress::reportsWritten);
        if (slot.report.bytes[kBootCommandOffset] == BootCmdProgram)
            CountProgress(job_, &JobProgress::programDone, slot.report.bytes[kBootCountOffset]);
        return true;
    }

    const DownloadJob& job_;
    const uint32_t depth_;
    bool ready_ = false;
    std::unique_ptr<Slot> slots_[kQueuedProgramWrites];
    uint32_t first_ = 0;  // the oldest write in flight
    uint32_t count_ = 0;  // writes in flight
};

// Where the walk through a region stands: the next address, the next byte
// of the image, and the byte within its address (1 to bytes per address).
struct RegionCursor {
    uint64_t address = 0;
    size_t offset = 0;
    uint32_t sub = 1;
};

// What one program packet holds: its count of data bytes, and whether all
// of them are blank.
struct PacketFill {
    uint32_t count = 0;
    bool blank = true;
};

// Fills `bytes` with the program request for the next `n` bytes of the
// region, or those up to `end`, and moves the cursor past them. The data
// end at offset 64; the last packet of a region has zeros in front of them.
PacketFill FillProgramPacket(const DownloadJob& job, const unsigned char* image, uint32_t n, uint64_t end,
                             RegionCursor& cursor, unsigned char* bytes) {
    const uint32_t bpa = static_cast<uint32_t>(job.bytesPerAddress);
    bytes[kBootCommandOffset] = BootCmdProgram;
    PutLittleEndian32(&bytes[kBootAddressOffset], static_cast<uint32_t>(cursor.address));
    PacketFill fill;
    do {
        const unsigned char b = image[cursor.offset++];
        bytes[kBootReportSize - n + fill.count] = b;
        // A byte the device lacks never makes a packet worth sending.
        if (b != 0xFF && !IsMissingByte(cursor.address * bpa + cursor.sub - 1, job.bytesPerAddress)) fill.blank = false;
        if (cursor.sub == bpa) {
            ++cursor.address;
            cursor.sub = 1;
        } else {
            ++cursor.sub;
        }
        ++fill.count;
    } while (cursor.address < end && fill.count < n);
    if (cursor.address >= end) {
        std::memmove(&bytes[kBootReportSize - fill.count], &bytes[kBootReportSize - n], fill.count);
        std::memset(&bytes[kBootDataOffset], 0, kBootDataFieldSize - fill.count);
    }
    bytes[kBootCountOffset] = static_cast<unsigned char>(fill.count);
    return fill;
}

// Writes every packet of one region that holds anything but erased bytes.
// `packet` is the program request buffer shared by all regions: the
// program-complete request that ends a region is that buffer with its
// command changed, so it still holds the last packet's bytes. A packet
// carries whole addresses only (WholeAddressPacketBytes): with two bytes per
// address and an odd packet data size, a packet that ended inside an address
// would leave the next packet's address field naming a byte it cannot name.
//
// Without a queue nothing is written: the data bytes of the packets that
// would be sent are added to `toSend`, for the progress total.
bool ProgramRegion(const DownloadJob& job, int32_t index, BootReport& packet, ProgramQueue* queue,
                   uint64_t& toSend) {
    const RegionEntry& region = job.regions[index];
    const unsigned char* image = job.images[index].Bytes();
    const uint32_t n = WholeAddressPacketBytes(job.packetDataSize, job.bytesPerAddress);
    const uint64_t end = static_cast<uint64_t>(region.start) + region.length;
    unsigned char* bytes = packet.bytes;

    RegionCursor cursor;
    cursor.address = region.start;
    bool gap = false;
    while (cursor.address < end) {
        const PacketFill fill = FillProgramPacket(job, image, n, end, cursor, bytes);
        if (fill.blank) {
            gap = true;
            continue;
        }
        if (queue == nullptr) {
            toSend += fill.count;
            continue;
        }
        if (StopRaised(job)) return false;
        if (gap) {
            if (!queue->Send(CommandRequest(BootCmdProgramComplete))) return false;
            gap = false;
        }
        if (!queue->Send(packet)) return false;
    }
    if (queue == nullptr) return true;
    bytes[kBootCommandOffset] = BootCmdProgramComplete;
    return queue->Send(packet);
}

// Visits the regions in programming order: type 3 first, then all others.
// Stops at the first visit that fails.
template <typename Visit>
bool ForEachRegionInOrder(const DownloadJob& job, Visit visit) {
    for (const bool typeThreePass : {true, false}) {
        for (int32_t i = 0; i < job.regionCount; ++i) {
            if ((job.regions[i].type == 3) != typeThreePass) continue;
            if (!visit(i)) return false;
        }
    }
    return true;
}

// One synchronous report of the conversation, counted for the progress.
bool WriteReport(const DownloadJob& job, const BootReport& report, uint32_t timeoutMs) {
    if (!WriteBootReport(job.writeHandle.value, report, timeoutMs)) return false;
    CountReport(job, &JobProgress::reportsWritten);
    return true;
}

// Erases the device and waits until it is done: the bootloader answers the
// query that follows the erase once the erase is over (its answer is not
// needed again). A device busy erasing may hold off the query's write as
// well as its answer, so both share the erase wait; the answer is then given
// at least the time any reply gets.
bool Erase(DownloadJob& job) {
    job.eraseSent = true;
    if (job.progress != nullptr) {
        uint64_t memory = 0;
        for (int32_t i = 0; i < job.regionCount; ++i)
            memory += static_cast<uint64_t>(job.regions[i].length) * static_cast<uint64_t>(job.bytesPerAddress);
        job.progress->eraseTotal = memory;
        job.progress->eraseDone = 0;
        NoteProgressTime(job.progress, &JobProgress::eraseStartMs);
    }
    if (!WriteReport(job, CommandRequest(BootCmdErase), job.ioTimeoutMs)) return false;
    const uint32_t bound = EraseWaitMs(job);
    const uint32_t started = os::TickCountMs();
    if (!WriteReport(job, CommandRequest(BootCmdQuery), bound)) return false;
    const uint32_t spent = std::min(os::TickCountMs() - started, bound);
    BootReport reply;
    if (!ReadBootReport(job.readHandle.value, reply, std::max(bound - spent, job.ioTimeoutMs))) return false;
    CountReport(job, &JobProgress::repliesRead);
    if (job.progress != nullptr) {
        job.progress->eraseDone = job.progress->eraseTotal.load();
        NoteProgressTime(job.progress, &JobProgress::eraseEndMs);
    }
    return true;
}

}  // namespace

void ProgramDevice(DownloadJob& job) {
    if (job.writeHandle.IsEmpty() || job.state != JobImageReady) return;
    job.fault = JobFault::Stopped;
    if (StopRaised(job)) return;
    job.fault = JobFault::ProgramIo;
    BootReport packet;
    uint64_t toSend = 0;
    ForEachRegionInOrder(job, [&](int32_t i) { return ProgramRegion(job, i, packet, nullptr, toSend); });
    if (job.progress != nullptr) {
        job.progress->programTotal = toSend;
        job.progress->programDone = 0;
    }
    ProgramQueue queue(job);
    if (!queue.Ready() || !Erase(job)) return;
    MarkTimeline(TimelineMark::EraseEnds);

    if (!ForEachRegionInOrder(job, [&](int32_t i) { return ProgramRegion(job, i, packet, &queue, toSend); })) {
        if (StopRaised(job)) job.fault = JobFault::Stopped;
        return;
    }
    if (!queue.Finish()) return;
    job.state = JobProgrammed;
    job.fault = JobFault::None;
}

int32_t ResetDevice(DownloadJob& job) {
    if (job.writeHandle.IsEmpty() || job.state != JobVerified) return 0;
    WriteReport(job, CommandRequest(BootCmdReset), job.ioTimeoutMs);
    MarkTimeline(TimelineMark::ResetSent);
    job.state = JobIdle;
    return 1;
}
