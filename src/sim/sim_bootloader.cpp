// The simulated bootloader: memory, protocol, link timing and faults.
#include "sim/sim_bootloader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>

#include "os/wait.h"
#include "sim/sim_controller.h"
#include "support/little_endian.h"

namespace sim {
namespace {

constexpr size_t kReport = kReportLength;  // 65
constexpr size_t kDataField = 58;          // bytes 7 to 64
constexpr size_t kMaxQueuedReplies = 64;   // a HID input buffer drops the oldest beyond this

// The command codes are written here again on purpose rather than taken
// from firmware/boot_report.h: a simulator that shared the host's constants
// could not catch a wrong one.
enum : uint8_t { kQuery = 0x02, kErase = 0x04, kProgram = 0x05, kProgramComplete = 0x06, kReadBack = 0x07, kReset = 0x08 };

using Report = std::array<unsigned char, kReport>;

// Where the simulated bootloader finds and puts its fields. It keeps its own
// copy of the wire layout, apart from the host's (firmware/boot_report.h): a
// check that shares the host's constants could not catch a wrong one.
namespace wire {
// These are offsets into the 65-byte report. Byte 0 lies before the command and stays 0 in
// replies. Fields may share an offset, as kAddress and kPacketSize do, because the command decides
// which one applies.
constexpr size_t kCommand = 1;        // every report
constexpr size_t kAddress = 2;        // program, read back: 4 bytes, little-endian
constexpr size_t kCount = 6;          // program, read back: data bytes carried or wanted
constexpr size_t kPacketSize = 2;     // query reply
constexpr size_t kFamily = 3;         // query reply
constexpr size_t kRegions = 4;        // query reply: type, start (4), length (4) per region
constexpr size_t kRegionStride = 9;
constexpr uint8_t kEndOfRegions = 0xFF;

// The data of `count` bytes end at the report's last byte.
constexpr size_t DataOffset(uint32_t count) { return kReport - count; }
}  // namespace wire

// Family 2 counts addresses in units of two bytes. The simulator multiplies host addresses by this
// and works in byte addresses from there on.
uint32_t BytesPerAddressOf(uint8_t family) { return family == 2 ? 2u : 1u; }

}  // namespace

class SimBootloader::File final : public os::VirtualDeviceFile {
public:
    File(std::shared_ptr<SimBootloader> owner, os::DeviceAccess access, uint64_t generation)
        : owner_(std::move(owner)), access_(access), generation_(generation) {}
    // ReplyLocked goes through the raw pointers in readers_, so the handle must be taken out under
    // the lock before its members go.
    ~File() override {
        std::lock_guard guard(owner_->lock_);
        owner_->readers_.erase(this);
    }

    uint64_t StartWrite(const unsigned char* data, uint32_t size) override {
        SimBootloader& owner = *owner_;
        std::lock_guard guard(owner.lock_);
        if (access_ != os::DeviceAccess::Write || !LiveLocked() || data == nullptr) return 0;
        const uint64_t id = owner.nextId_++;
        ++owner.writes_;
        if (owner.config_.stallWrite == owner.writes_) {
            operations_[id] = Operation{true, false, {}, size};
            return id;
        }
        const Clock::time_point doneAt = owner.link_.WriteEnds(owner.TakeLocked(data, size));
        operations_[id] = Operation{true, true, doneAt, size};
        owner.changed_.NotifyAll();
        return id;
    }

    uint64_t StartRead(uint32_t capacity) override {
        SimBootloader& owner = *owner_;
        std::lock_guard guard(owner.lock_);
        if (access_ != os::DeviceAccess::Read || !LiveLocked()) return 0;
        const uint64_t id = owner.nextId_++;
        operations_[id] = Operation{false, false, {}, capacity};
        reads_.push_back(id);
        return id;
    }

    // A timeout of 0 looks once. Done and Failed both forget the operation, so asking again with
    // the same id gives Failed; Pending keeps it for a later call.
    os::IoStatus Check(uint64_t id, uint32_t timeoutMs, unsigned char* buffer, uint32_t& transferred) override {
        SimBootloader& owner = *owner_;
        std::unique_lock guard(owner.lock_);
        const Clock::time_point deadline = DeadlineOf(timeoutMs);
        for (;;) {
            // Looked up afresh in each round, because the wait below releases the lock and another
            // thread may cancel the operation meanwhile.
            auto found = operations_.find(id);
            if (found == operations_.end()) return os::IoStatus::Failed;
            const Clock::time_point now = Clock::now();
            Clock::time_point wake = WakeBy(deadline, now);
            const os::IoStatus status = LookLocked(id, found->second, now, wake);
            if (status == os::IoStatus::Done) {
                transferred = found->second.size;
                if (!found->second.write) {
                    // The reply is cut to the reader's capacity: a read of 16 bytes gets the first
                    // 16 of 65, and the rest goes with the popped reply.
                    const size_t count = std::min<size_t>(kReport, found->second.size);
                    std::memcpy(buffer, replies_.front().bytes.data(), count);
                    transferred = static_cast<uint32_t>(count);
                    replies_.pop_front();
                }
            }
            // The state is judged before the deadline, so an operation that is ready just as time
            // runs out still counts as finished.
            if (status != os::IoStatus::Pending) return Forget(found, status);
            if (timeoutMs != os::kWaitInfinite && now >= deadline) return os::IoStatus::Pending;
            owner.changed_.WaitUntil(guard, wake);
        }
    }

    // Finds an operation that has ended but takes nothing from it; the caller collects the result
    // with Check. When several have ended, the lowest index wins.
    os::WaitResult WaitAny(os::VirtualDeviceFile* const* files, const uint64_t* ids, uint32_t count,
                           uint32_t timeoutMs) override {
        SimBootloader& owner = *owner_;
        std::vector<File*> mine;
        for (uint32_t i = 0; i < count; ++i) {
            auto* file = dynamic_cast<File*>(files[i]);
            // Files of another device have their own lock and their own changed_, so one wait
            // could not cover them.
            if (file == nullptr || file->owner_ != owner_) return os::WaitResult::Failed();
            mine.push_back(file);
        }
        std::unique_lock guard(owner.lock_);
        const Clock::time_point deadline = DeadlineOf(timeoutMs);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point wake = WakeBy(deadline, now);
            for (uint32_t i = 0; i < count; ++i) {
                // An unknown id counts as signalled, so that the caller goes on to Check and
                // learns of the failure there instead of waiting for nothing.
                auto found = mine[i]->operations_.find(ids[i]);
                if (found == mine[i]->operations_.end() ||
                    mine[i]->LookLocked(ids[i], found->second, now, wake) != os::IoStatus::Pending)
                    return os::WaitResult::Signalled(i);
            }
            if (timeoutMs != os::kWaitInfinite && now >= deadline) return os::WaitResult::TimedOut();
            owner.changed_.WaitUntil(guard, wake);
        }
    }

    // An unknown id is ignored. Cancelling a write that the device took does not undo its effect,
    // since TakeLocked has already run.
    void Cancel(uint64_t id) override {
        std::lock_guard guard(owner_->lock_);
        auto found = operations_.find(id);
        if (found != operations_.end()) Forget(found, os::IoStatus::Failed);
    }

    // A reply crossing the link towards this handle.
    void QueueLocked(const Report& bytes, Clock::time_point at) {
        // At 64 queued replies the oldest makes room, so a host that reads too slowly loses the
        // earliest ones.
        if (replies_.size() == kMaxQueuedReplies) replies_.pop_front();
        replies_.push_back(Reply{at, bytes});
    }

private:
    struct Operation {
        bool write;
        bool taken;  // a write the device took; it ends at doneAt
        Clock::time_point doneAt;
        // The bytes handed over for a write; the capacity of the buffer for a read.
        uint32_t size;
    };
    struct Reply {
        Clock::time_point at;  // readable from then on
        Report bytes;
    };

    // Whether the device is still the one this file was opened on.
    bool LiveLocked() { return generation_ == owner_->generation_ && owner_->OnBusLocked(); }

    // Without a limit the deadline is simply the present moment. The wait loops test kWaitInfinite
    // before they compare against it, and WakeBy then falls back to steps of one second.
    static Clock::time_point DeadlineOf(uint32_t timeoutMs) {
        return Clock::now() + std::chrono::milliseconds(timeoutMs == os::kWaitInfinite ? 0 : timeoutMs);
    }

    // When a wait that began at `now` looks again at the latest: at the
    // deadline, or without a limit now and then.
    static Clock::time_point WakeBy(Clock::time_point deadline, Clock::time_point now) {
        return deadline > now ? deadline : now + std::chrono::seconds(1);
    }

    // How operation `id` stands at `now`, taking nothing: Pending, with
    // `wake` moved to the moment it may end when that is sooner; Done when it
    // has carried its report (a read's reply is then the first of replies_);
    // Failed when it never will.
    os::IoStatus LookLocked(uint64_t id, const Operation& operation, Clock::time_point now,
                            Clock::time_point& wake) {
        if (operation.write) {
            // A report the device took has been carried, whatever the device
            // did next.
            if (!operation.taken) return LiveLocked() ? os::IoStatus::Pending : os::IoStatus::Failed;
            // Tested without LiveLocked, so the report that makes the device reset or unplug still
            // completes as written.
            if (now >= operation.doneAt) return os::IoStatus::Done;
            wake = std::min(wake, operation.doneAt);
            return os::IoStatus::Pending;
        }
        // A read fails once the device is gone, even if replies are still queued on this handle.
        if (!LiveLocked()) return os::IoStatus::Failed;
        // Replies belong to the oldest read. With two reads pending and two replies ready, the
        // second read stays Pending until the first is collected. The list is not empty here, as
        // `id` itself is in it.
        if (reads_.front() == id && !replies_.empty()) {
            if (replies_.front().at <= now) return os::IoStatus::Done;
            wake = std::min(wake, replies_.front().at);
        }
        return os::IoStatus::Pending;
    }

    // A read is listed in both containers and must leave both, or a dead id at the front of reads_
    // would block the later reads. `found` is invalid after the second erase.
    os::IoStatus Forget(std::map<uint64_t, Operation>::iterator found, os::IoStatus status) {
        if (!found->second.write) reads_.erase(std::find(reads_.begin(), reads_.end(), found->first));
        operations_.erase(found);
        return status;
    }

    // Keeps the bootloader, and with it the lock, alive as long as a handle is open.
    const std::shared_ptr<SimBootloader> owner_;
    const os::DeviceAccess access_;
    // LeaveBusLocked raises the owner's number, so this handle stays dead even if the device comes
    // back in download mode.
    const uint64_t generation_;
    // All guarded by the owner's lock.
    std::map<uint64_t, Operation> operations_;
    std::deque<uint64_t> reads_;  // pending reads, oldest first: replies go to them in order
    std::deque<Reply> replies_;
};

SimBootloader::SimBootloader(SimController& controller)
    : controller_(controller),
      config_(controller.Config()),
      bytesPerAddress_(BytesPerAddressOf(controller.Config().family)),
      link_(config_.linkModel, std::chrono::microseconds(config_.reportUs), Clock::now(),
            std::chrono::microseconds(config_.completionUs)) {
    for (const SimRegion& region : config_.regions) {
        Region entry{static_cast<uint64_t>(region.start) * bytesPerAddress_,
                     static_cast<uint64_t>(region.length) * bytesPerAddress_, {}};
        if (entry.byteCount <= kMaxRegionBytes) entry.bytes.resize(static_cast<size_t>(entry.byteCount));
        regions_.push_back(std::move(entry));
    }
    EraseLocked();
}

SimBootloader::~SimBootloader() = default;

std::shared_ptr<os::VirtualDeviceFile> SimBootloader::Open(os::DeviceAccess access) {
    std::lock_guard guard(lock_);
    // Refused attempts count too, so failOpen names the attempt by its number and a retry can
    // succeed.
    ++opens_;
    if (config_.failOpen == opens_ || !OnBusLocked()) return nullptr;
    auto file = std::make_shared<File>(shared_from_this(), access, generation_);
    // Replies go to read handles alone; ~File takes the pointer out again.
    if (access == os::DeviceAccess::Read) readers_.insert(file.get());
    return file;
}

std::vector<std::vector<uint8_t>> SimBootloader::Memory() {
    std::lock_guard guard(lock_);
    std::vector<std::vector<uint8_t>> memory;
    for (const Region& region : regions_) memory.push_back(region.bytes);
    return memory;
}

// The number of regions and each stored size must match exactly. A region without storage matches
// just an empty vector, which is what Memory gives for it.
bool SimBootloader::FitsLocked(const std::vector<std::vector<uint8_t>>& memory) const {
    if (memory.size() != regions_.size()) return false;
    for (size_t i = 0; i < memory.size(); ++i) {
        if (memory[i].size() != regions_[i].bytes.size()) return false;
    }
    return true;
}

bool SimBootloader::FitsMemory(const std::vector<std::vector<uint8_t>>& memory) {
    std::lock_guard guard(lock_);
    return FitsLocked(memory);
}

bool SimBootloader::LoadMemory(const std::vector<std::vector<uint8_t>>& memory) {
    std::lock_guard guard(lock_);
    // Everything is checked before the first copy, so a misfit leaves the memory as it was.
    if (!FitsLocked(memory)) return false;
    for (size_t i = 0; i < memory.size(); ++i) regions_[i].bytes = memory[i];
    return true;
}

SimLinkCounts SimBootloader::Counts() {
    std::lock_guard guard(lock_);
    return counts_;
}

// A device that is present but running in normal mode counts as off the bus here, so its handles
// are dead and Open is refused.
bool SimBootloader::OnBusLocked() { return controller_.IsPresent() && controller_.Mode() == SimMode::Download; }

uint8_t SimBootloader::ErasedByte(uint64_t byteAddress) const {
    // With two bytes per address every fourth byte does not exist and reads 0.
    return bytesPerAddress_ == 2 && byteAddress % 4 == 3 ? 0x00 : 0xFF;
}

void SimBootloader::EraseLocked() {
    for (Region& region : regions_) {
        // The pattern follows the absolute byte address, not the offset in the region. With two
        // bytes per address, byte 7 becomes 0x00 and byte 6 becomes 0xFF, wherever the region
        // starts.
        for (size_t k = 0; k < region.bytes.size(); ++k) region.bytes[k] = ErasedByte(region.firstByte + k);
    }
}

SimBootloader::Region* SimBootloader::RegionOfLocked(uint64_t byteAddress) {
    for (Region& region : regions_) {
        // The comparison subtracts instead of adding start and length, so it cannot overflow. The
        // region found may have no storage, which callers must check before indexing its bytes.
        if (byteAddress >= region.firstByte && byteAddress - region.firstByte < region.byteCount) return &region;
    }
    return nullptr;
}

SimBootloader::Clock::time_point SimBootloader::TakeLocked(const unsigned char* data, uint32_t size) {
    Report report{};
    // A short report is padded with zeros and a long one is cut at 65 bytes. StartWrite has
    // already turned away a null pointer.
    std::memcpy(report.data(), data, std::min<size_t>(size, kReport));
    const Clock::time_point doneAt = link_.ToDevice(Clock::now(), busyUntil_);
    ++counts_.reportsTaken;
    // Memory and counters change now, while doneAt may lie ahead; replies are timed from doneAt.
    switch (report[wire::kCommand]) {
        case kQuery: AnswerQueryLocked(doneAt); break;
        case kErase: EraseForHostLocked(doneAt); break;
        case kProgram: ProgramLocked(report); break;
        case kProgramComplete:
            ++counts_.programCompletes;
            programmedSinceErase_ = true;
            break;
        case kReadBack: ReadBackLocked(report, doneAt); break;
        case kReset:
            // The new version appears just when a program-complete came after the last erase. It
            // is set before the device leaves the bus, so it is in place when the controller
            // re-enumerates.
            if (programmedSinceErase_ && config_.updatedVersion != 0) controller_.SetVersion(config_.updatedVersion);
            LeaveBusLocked(true);
            break;
        default: break;
    }
    // Checked after the command has run, so the last report still takes effect, but a reply to it
    // can no longer be read: the handles are stale by then. 0 turns the fault off.
    if (config_.unplugAfterReports != 0 && counts_.reportsTaken == config_.unplugAfterReports) LeaveBusLocked(false);
    return doneAt;
}

void SimBootloader::AnswerQueryLocked(Clock::time_point takenAt) {
    Report reply{};
    reply[wire::kCommand] = kQuery;
    reply[wire::kPacketSize] = config_.packetSize;
    reply[wire::kFamily] = config_.family;
    const size_t listed = std::min<size_t>(config_.regions.size(), kMaxSimRegions);
    for (size_t i = 0; i < listed; ++i) {
        const SimRegion& region = config_.regions[i];
        // Region 1 begins at 4 + 9 = 13: its type is at 13, its start at 14 to 17 and its length
        // at 18 to 21.
        unsigned char* entry = &reply[wire::kRegions + wire::kRegionStride * i];
        entry[0] = region.type;
        PutLittleEndian32(entry + 1, region.start);
        PutLittleEndian32(entry + 5, region.length);
    }
    // The end mark is written when there is room for it; a full table has none. With two regions
    // it lies at 4 + 18 = 22.
    if (listed < kMaxSimRegions) reply[wire::kRegions + wire::kRegionStride * listed] = wire::kEndOfRegions;
    ReplyLocked(reply.data(), takenAt);
}

void SimBootloader::EraseForHostLocked(Clock::time_point takenAt) {
    ++counts_.erases;
    // The device takes nothing else until the erase is over.
    busyUntil_ = takenAt + std::chrono::milliseconds(config_.eraseMs);
    EraseLocked();
    // A program-complete from before this erase no longer counts towards a new version at reset.
    programmedSinceErase_ = false;
}

void SimBootloader::ProgramLocked(const Report& report) {
    ++counts_.programRequests;
    const uint32_t address = GetLittleEndian32(&report[wire::kAddress]);
    // The count comes from the host and is held to 58, so that the data cannot start before byte
    // 7.
    const uint32_t count = std::min<uint32_t>(report[wire::kCount], kDataField);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t byteAddress = static_cast<uint64_t>(address) * bytesPerAddress_ + i;
        Region* region = RegionOfLocked(byteAddress);
        // A byte the device lacks (erased as 0x00) takes no data.
        if (region == nullptr || region->bytes.empty() || ErasedByte(byteAddress) == 0x00) continue;
        // Data sit at the end of the report: with a count of 4 they are bytes 61 to 64. Bytes are
        // overwritten outright, even if they were not erased first.
        region->bytes[static_cast<size_t>(byteAddress - region->firstByte)] = report[wire::DataOffset(count) + i];
    }
}

void SimBootloader::ReadBackLocked(const Report& request, Clock::time_point takenAt) {
    ++counts_.readBackRequests;
    const uint32_t address = GetLittleEndian32(&request[wire::kAddress]);
    const uint32_t count = std::min<uint32_t>(request[wire::kCount], kDataField);
    Report reply{};
    reply[wire::kCommand] = kReadBack;
    PutLittleEndian32(&reply[wire::kAddress], address);
    // The reply names the count after the limit, so a request for 100 bytes is answered with 58.
    reply[wire::kCount] = static_cast<unsigned char>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t byteAddress = static_cast<uint64_t>(address) * bytesPerAddress_ + i;
        const Region* region = RegionOfLocked(byteAddress);
        // Addresses outside the regions are answered like erased memory; the host gets no error
        // for them.
        reply[wire::DataOffset(count) + i] = region != nullptr && !region->bytes.empty()
                                                 ? region->bytes[static_cast<size_t>(byteAddress - region->firstByte)]
                                                 : ErasedByte(byteAddress);
    }
    ReplyLocked(reply.data(), takenAt);
}

void SimBootloader::ReplyLocked(const unsigned char* bytes, Clock::time_point sentAt) {
    Report reply;
    std::memcpy(reply.data(), bytes, kReport);
    // The number goes up for replies of every kind. A dropped one takes no link time, is not
    // counted as sent and does not advance readBackReplies_.
    if (config_.dropReply == ++replies_) return;
    // The order of the tests matters: readBackReplies_ advances for read-back replies alone. With
    // a count of 4, corrupt byte 1 is report byte 62. Just the reply is altered, not the memory,
    // and a byte number beyond the count leaves it intact.
    if (reply[wire::kCommand] == kReadBack && config_.corruptReadBack == ++readBackReplies_ &&
        config_.corruptReadBackByte < reply[wire::kCount])
        reply[wire::DataOffset(reply[wire::kCount]) + config_.corruptReadBackByte] ^= 0xFF;
    const Clock::time_point at = link_.ToHost(sentAt);
    ++counts_.repliesSent;
    // Each open read handle gets its own copy, whether or not a read is pending. With no such
    // handle the reply is lost, though it has been counted as sent.
    for (File* reader : readers_) reader->QueueLocked(reply, at);
    changed_.NotifyAll();
}

void SimBootloader::LeaveBusLocked(bool reset) {
    // Makes every open handle stale. The notification at the end wakes the waiting threads, whose
    // reads and stalled writes then fail.
    ++generation_;
    if (reset)
        controller_.Reenumerate(SimMode::Normal);
    else
        controller_.Unplug();
    changed_.NotifyAll();
}

}  // namespace sim
