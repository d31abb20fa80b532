// The scripted bootloader of the protocol tests.
#include "fake_bootloader.h"

#include <algorithm>
#include <cstring>

#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/region_image.h"

#include <gtest/gtest.h>

// Plays a HID device in memory. Open hands out File objects; a write handle passes each report to
// FakeBootloader::Write, which records it, asks the script for a reply and queues that reply on
// the open read handles, where Check waits for it. The owner's one mutex guards the queues, the
// read ids and the counters, and its condition variable wakes waiting readers. A File keeps a
// reference to its owner and locks it even while being destroyed, so the fake must outlive its
// files.
class FakeBootloader::File final : public os::VirtualDeviceFile {
public:
    File(FakeBootloader& owner, bool reader) : owner_(owner), reader_(reader) {
        if (reader_) {
            std::lock_guard guard(owner_.lock_);
            owner_.readers_.insert(this);
        }
    }
    ~File() override {
        std::lock_guard guard(owner_.lock_);
        owner_.readers_.erase(this);
    }

    uint64_t StartWrite(const unsigned char* data, uint32_t size) override {
        if (reader_) return 0;
        return owner_.Write(data, size);
    }
    uint64_t StartRead(uint32_t) override {
        if (!reader_) return 0;
        std::lock_guard guard(owner_.lock_);
        // Reads and writes draw ids from one counter that starts at 1, so 0 is free to mean that
        // nothing was started.
        const uint64_t id = owner_.nextId_++;
        reads_.insert(id);
        return id;
    }
    os::IoStatus Check(uint64_t id, uint32_t timeoutMs, unsigned char* buffer, uint32_t& transferred) override {
        std::unique_lock guard(owner_.lock_);
        if (!reader_) {
            transferred = kBootReportSize;  // every write is taken at once
            return os::IoStatus::Done;
        }
        if (reads_.count(id) == 0 || owner_.readsFail) return os::IoStatus::Failed;
        // The predicate is tested before sleeping and after each wake, so a reply queued before
        // Check is not missed.
        auto ready = [&] { return !queue_.empty(); };
        if (timeoutMs == os::kWaitInfinite)
            owner_.changed_.wait(guard, ready);
        else
            owner_.changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
        // The id stays in reads_ on a timeout, so the caller can check the same read again.
        if (queue_.empty()) return os::IoStatus::Pending;
        std::memcpy(buffer, queue_.front().bytes, kBootReportSize);
        if (queue_.front().bytes[kBootCommandOffset] == BootCmdReadBack) --owner_.readBacksInFlight_;
        queue_.pop_front();
        reads_.erase(id);
        transferred = kBootReportSize;
        return os::IoStatus::Done;
    }
    void Cancel(uint64_t id) override {
        std::lock_guard guard(owner_.lock_);
        // Only the id goes; a report already queued stays for the next read on this handle.
        reads_.erase(id);
    }

    std::deque<BootReport> queue_;  // guarded by the owner's lock

private:
    FakeBootloader& owner_;
    const bool reader_;
    std::set<uint64_t> reads_;
};

FakeBootloader::FakeBootloader() { os::InstallVirtualDeviceHost(this); }

FakeBootloader::~FakeBootloader() { os::InstallVirtualDeviceHost(nullptr); }

std::vector<BootReport> FakeBootloader::Written() {
    std::lock_guard guard(lock_);
    return written_;
}

int FakeBootloader::MostReadBacksInFlight() {
    std::lock_guard guard(lock_);
    return mostReadBacksInFlight_;
}

int FakeBootloader::OpenCount() {
    std::lock_guard guard(lock_);
    return opens_;
}

bool FakeBootloader::Open(std::string_view path, os::DeviceAccess access, std::shared_ptr<os::VirtualDeviceFile>& file) {
    if (path != kPath) return false;
    {
        std::lock_guard guard(lock_);
        ++opens_;
        // True without a file means the path is served but the open failed, unlike false for a
        // foreign path. With opensAllowed 1, the second open makes opens_ 2 and ends here.
        if (opensAllowed >= 0 && opens_ > opensAllowed) return true;
    }
    // Made after the guard is released, because the constructor of a reader takes the same
    // non-recursive mutex.
    file = std::make_shared<File>(*this, access == os::DeviceAccess::Read);
    return true;
}

uint64_t FakeBootloader::Write(const unsigned char* data, uint32_t size) {
    BootReport report;
    std::memcpy(report.bytes, data, std::min<size_t>(size, kBootReportSize));
    std::optional<BootReport> reply;
    {
        std::lock_guard guard(lock_);
        // A refused write is neither recorded nor answered: with writesAllowed 2, the third finds
        // two reports in written_ and gets 0.
        if (writesAllowed >= 0 && static_cast<int>(written_.size()) >= writesAllowed) return 0;
        written_.push_back(report);
        if (report.bytes[kBootCommandOffset] == BootCmdReadBack) {
            mostReadBacksInFlight_ = std::max(mostReadBacksInFlight_, ++readBacksInFlight_);
        }
    }
    // Runs without the lock, so a script may call Written() or the other locking methods without a
    // deadlock.
    if (script) reply = script(report);
    if (reply) {
        std::lock_guard guard(lock_);
        if (report.bytes[kBootCommandOffset] == BootCmdReadBack) {
            held_.push_back(*reply);
            // With batch 3, two replies wait in held_ and the third releases all of them in
            // request order; an unfilled batch stays held.
            if (batch == 0 || static_cast<int>(held_.size()) >= batch) {
                for (const BootReport& each : held_) Deliver(each);
                held_.clear();
            }
        } else {
            Deliver(*reply);
        }
    }
    changed_.notify_all();
    std::lock_guard guard(lock_);
    return nextId_++;
}

// The caller must hold lock_. Each reader gets its own copy, and a handle opened later misses the
// reply.
void FakeBootloader::Deliver(const BootReport& reply) {
    for (File* reader : readers_) reader->queue_.push_back(reply);
}

// A failed ASSERT leaves only this function, so the calling test goes on with a job that is not
// ready.
void PrepareJob(DownloadJob& job, int32_t family, int32_t packetDataSize, std::vector<RegionEntry> regions) {
    // OpenJob closes the job first, images and all.
    ASSERT_EQ(OpenJob(job, FakeBootloader::kPath), 1);
    job.bytesPerAddress = BytesPerAddressForFamily(static_cast<uint32_t>(family));
    job.packetDataSize = packetDataSize;
    job.regionCount = static_cast<int32_t>(regions.size());
    // The copy is bounded only by the list, so the regions must fit in job.regions.
    std::copy(regions.begin(), regions.end(), job.regions);
    ASSERT_EQ(PrepareRegionImages(job), 1);
    job.state = JobImageReady;
}

std::function<std::optional<BootReport>(const BootReport&)> MemoryScript(
    BootReport query, std::shared_ptr<std::map<uint64_t, unsigned char>> memory, int32_t bytesPerAddress) {
    // The map is shared, not copied, so bytes a test changes later show in the next read-back.
    return [query, memory, bytesPerAddress](const BootReport& request) -> std::optional<BootReport> {
        switch (request.bytes[kBootCommandOffset]) {
            case BootCmdQuery:
                return query;
            case BootCmdReadBack: {
                // Starting from the request echoes its command, address and count; the data field
                // is then cleared before it is filled.
                BootReport reply = request;
                const uint32_t address = GetLittleEndian32(&request.bytes[kBootAddressOffset]);
                const uint32_t count = std::min<uint32_t>(request.bytes[kBootCountOffset], kBootDataFieldSize);
                std::memset(&reply.bytes[kBootDataOffset], 0, kBootDataFieldSize);
                for (uint32_t i = 0; i < count; ++i) {
                    const uint64_t byteAddress = static_cast<uint64_t>(address) * bytesPerAddress + i;
                    auto found = memory->find(byteAddress);
                    // Data sits at the end of the report: with count 4, byte 0 goes to
                    // kBootReportSize - 4. At two bytes per address, address 0x10 and i = 3 read
                    // byte address 0x23.
                    reply.bytes[kBootReportSize - count + i] = found == memory->end() ? 0xFF : found->second;
                }
                return reply;
            }
            default:
                return std::nullopt;
        }
    };
}
