// Device files: opening, synchronous operations with time-outs, overlapped
// operations (test, wait, cancel) against a local pipe that plays the device,
// and the same operations through an installed virtual device host.
#include "os/device_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/event.h"
#include "os/last_error.h"
#include "os/thread.h"
#include "os/virtual_device_file.h"
#include "os/wait.h"
#include "report_pipe.h"
#include "test_support.h"

namespace {

using ostest::ScopedHandle;
using Clock = std::chrono::steady_clock;

// Builds a 65-byte report: byte 0 stays zero, byte 1 holds the command, and each later byte is its
// index times 7 plus the command, cut to eight bits. For Report(0x05), byte 2 is 14 + 5 = 19 and
// byte 36 is 252 + 5 = 257, stored as 1. Neighbouring pattern bytes differ, so a report that
// arrives shifted or cut short does not compare equal.
std::vector<unsigned char> Report(unsigned char command) {
    std::vector<unsigned char> report(65, 0);
    report[1] = command;
    for (size_t i = 2; i < report.size(); ++i) report[i] = static_cast<unsigned char>(i * 7 + command);
    return report;
}

// Closes a device file at the end of the scope.
class DeviceHandle {
public:
    // Takes over the handle. A null one, from an open that failed, is accepted, so the test can
    // ask IsOpen afterwards.
    explicit DeviceHandle(os::NativeHandle handle) : handle_(handle) {}
    ~DeviceHandle() {
        // A failed ASSERT leaves the test while the handle may be null; there is then nothing to
        // close.
        if (handle_ != nullptr) os::CloseNativeHandle(handle_);
    }
    // A copy would close the same handle a second time.
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    os::NativeHandle get() const { return handle_; }
    bool IsOpen() const { return handle_ != nullptr; }

private:
    os::NativeHandle handle_;
};

// Looks without waiting, as the time-out is zero. The events passed in here are manual-reset, so
// looking does not use up the signal.
bool IsSignalled(os::NativeHandle event) { return os::WaitForAnyHandle(&event, 1, 0).IsSignalled(); }

TEST(DeviceFile, MissingPathFailsAndNamesTheCall) {
    // Clears the recorded error first, so the call name checked below must come from this failed
    // open and not from an earlier test.
    os::SetLastPlatformError(nullptr, 0);
    EXPECT_EQ(os::OpenDeviceFile("/nonexistent/brimlo/device", os::DeviceAccess::Read), nullptr);
    EXPECT_NE(os::LastPlatformError().call, nullptr);
    EXPECT_EQ(os::OpenDeviceFile(nullptr, os::DeviceAccess::Write), nullptr);
}

TEST(DeviceFile, SynchronousWriteReachesTheDevice) {
    ostest::ReportPipe pipe;
    ASSERT_TRUE(pipe.IsOpen());
    DeviceHandle file(os::OpenDeviceFile(pipe.Path().c_str(), os::DeviceAccess::Write));
    ASSERT_TRUE(file.IsOpen());
    const auto report = Report(0x05);
    EXPECT_EQ(os::WriteDeviceFile(file.get(), report.data(), 65, 1000), os::IoStatus::Done);
    // The buffer is larger than a report, so surplus bytes would raise the count above 65 instead
    // of being cut off unseen.
    unsigned char received[128] = {};
    ASSERT_EQ(pipe.Receive(received, sizeof received, 1000), 65u);
    EXPECT_EQ(std::vector<unsigned char>(received, received + 65), report);
}

TEST(DeviceFile, SynchronousReadTimesOutWithoutEndingEarlyThenReads) {
    ostest::ReportPipe pipe;
    ASSERT_TRUE(pipe.IsOpen());
    DeviceHandle file(os::OpenDeviceFile(pipe.Path().c_str(), os::DeviceAccess::Read));
    ASSERT_TRUE(file.IsOpen());
    unsigned char buffer[65];
    // Starts at a value the call must overwrite: the zero expected below shows that a timed-out
    // read sets the count too.
    uint32_t received = 99;
    const auto start = Clock::now();
    EXPECT_EQ(os::ReadDeviceFile(file.get(), buffer, 65, received, 40), os::IoStatus::TimedOut);
    // Only the lower bound is checked. A busy machine may return later than 40 ms, but returning
    // sooner would be an error.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(received, 0u);

    const auto report = Report(0x02);
    ASSERT_TRUE(pipe.Send(report.data(), report.size()));
    // Reads through the same handle after the time-out. Had the first read stayed active, it could
    // have taken this report in place of the second.
    EXPECT_EQ(os::ReadDeviceFile(file.get(), buffer, 65, received, 1000), os::IoStatus::Done);
    EXPECT_EQ(received, 65u);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 65), report);
}

TEST(DeviceFile, OperationsNeedTheMatchingAccess) {
    ostest::ReportPipe pipe;
    ASSERT_TRUE(pipe.IsOpen());
    DeviceHandle file(os::OpenDeviceFile(pipe.Path().c_str(), os::DeviceAccess::Write));
    ASSERT_TRUE(file.IsOpen());
    unsigned char buffer[65] = {};
    uint32_t received = 0;
    // The time-out is zero, yet the result must be Failed and not TimedOut: the wrong access is an
    // error, not an empty device.
    EXPECT_EQ(os::ReadDeviceFile(file.get(), buffer, 65, received, 0), os::IoStatus::Failed);
    ScopedHandle event(os::CreateEventObject(true, true));
    os::DeviceIo io(event.get());
    EXPECT_EQ(io.StartRead(file.get(), buffer, 65), os::IoStatus::Failed);
    // A null file must be reported as a failed start too, through the same DeviceIo that has just
    // refused a read.
    EXPECT_EQ(io.StartWrite(nullptr, buffer, 65), os::IoStatus::Failed);
}

TEST(DeviceIo, PendingReadIsTestedWaitedForAndSignalsItsEvent) {
    ostest::ReportPipe pipe;
    ASSERT_TRUE(pipe.IsOpen());
    DeviceHandle file(os::OpenDeviceFile(pipe.Path().c_str(), os::DeviceAccess::Read));
    ASSERT_TRUE(file.IsOpen());
    ScopedHandle event(os::CreateEventObject(true, true));
    os::DeviceIo io(event.get());
    unsigned char buffer[65] = {};

    ASSERT_EQ(io.StartRead(file.get(), buffer, 65), os::IoStatus::Pending);
    // The event was created signalled, so finding it unsignalled shows that starting the read
    // reset it.
    EXPECT_FALSE(IsSignalled(event.get()));
    EXPECT_EQ(io.Test(), os::IoStatus::Pending);
    // One DeviceIo carries one operation at a time. The refused start must leave the first read
    // intact, which the Done result further down confirms.
    EXPECT_EQ(io.StartRead(file.get(), buffer, 65), os::IoStatus::Failed) << "a second start while pending";
    const auto start = Clock::now();
    // Running out of time gives Pending here, not TimedOut as from ReadDeviceFile: the operation
    // goes on and can be waited for again.
    EXPECT_EQ(io.Wait(30), os::IoStatus::Pending);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));

    const auto report = Report(0x07);
    ASSERT_TRUE(pipe.Send(report.data(), report.size()));
    // This wait picks up the read started before the report was sent, after an earlier wait on it
    // had already run out.
    EXPECT_EQ(io.Wait(1000), os::IoStatus::Done);
    EXPECT_TRUE(IsSignalled(event.get()));
    EXPECT_EQ(io.Transferred(), 65u);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 65), report);
    EXPECT_EQ(io.Test(), os::IoStatus::Done) << "an ended operation keeps its result";
}

TEST(DeviceIo, CancelledReadTakesNoReport) {
    ostest::ReportPipe pipe;
    ASSERT_TRUE(pipe.IsOpen());
    DeviceHandle file(os::OpenDeviceFile(pipe.Path().c_str(), os::DeviceAccess::Read));
    ASSERT_TRUE(file.IsOpen());
    ScopedHandle event(os::CreateEventObject(true, true));
    // Declared outside the inner block so that it outlives the DeviceIo that may write into it.
    unsigned char buffer[65] = {};
    {
        // The inner block destroys the DeviceIo before the report is sent, so the later read runs
        // with neither the operation nor its object left.
        os::DeviceIo io(event.get());
        ASSERT_EQ(io.StartRead(file.get(), buffer, 65), os::IoStatus::Pending);
        // Cancel returns the status in which the operation ended. Failed therefore means that the
        // read was ended without data, not that cancelling went wrong.
        EXPECT_EQ(io.Cancel(), os::IoStatus::Failed);
        EXPECT_EQ(io.Test(), os::IoStatus::Failed);
        EXPECT_EQ(io.Transferred(), 0u);
    }
    const auto report = Report(0x07);
    ASSERT_TRUE(pipe.Send(report.data(), report.size()));
    uint32_t received = 0;
    // The report must still be there for a new read. If the cancelled read had taken it, this one
    // would time out.
    EXPECT_EQ(os::ReadDeviceFile(file.get(), buffer, 65, received, 1000), os::IoStatus::Done);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 65), report);
}

// One overlapped operation with an event of its own.
struct Operation {
    // Members are built in declaration order, so the event must stay declared before io, which
    // receives its handle. Destruction runs backwards, so io, which cancels a pending operation as
    // it goes, still finds the event open.
    Operation() : event(os::CreateEventObject(true, true)), io(event.get()) {}
    ScopedHandle event;
    os::DeviceIo io;
    unsigned char buffer[65] = {};
};

TEST(WaitForAnyDeviceIo, ReportsTheOperationThatEndedAndNeverTimesOutEarly) {
    ostest::ReportPipe first, second;
    ASSERT_TRUE(first.IsOpen() && second.IsOpen());
    DeviceHandle firstFile(os::OpenDeviceFile(first.Path().c_str(), os::DeviceAccess::Read));
    DeviceHandle secondFile(os::OpenDeviceFile(second.Path().c_str(), os::DeviceAccess::Read));
    ASSERT_TRUE(firstFile.IsOpen() && secondFile.IsOpen());
    Operation a, b;
    ASSERT_EQ(a.io.StartRead(firstFile.get(), a.buffer, 65), os::IoStatus::Pending);
    ASSERT_EQ(b.io.StartRead(secondFile.get(), b.buffer, 65), os::IoStatus::Pending);
    // The order in this array decides the index that the wait reports: 0 for a, 1 for b.
    os::DeviceIo* both[] = {&a.io, &b.io};

    const auto start = Clock::now();
    // Both operations are still pending, so the wait itself reports the time-out. Neither is ended
    // by it, as the next wait on the same two shows.
    EXPECT_EQ(os::WaitForAnyDeviceIo(both, 2, 30), os::WaitResult::TimedOut());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));

    // The report goes to the second pipe from another thread after 20 ms, so that the wait below
    // is normally already under way when it comes.
    std::thread device([&] {
        os::SleepMs(20);
        const auto report = Report(0x07);
        second.Send(report.data(), report.size());
    });
    // The ten seconds only bound a failing run; the wait should end soon after the report is sent.
    EXPECT_EQ(os::WaitForAnyDeviceIo(both, 2, 10000), os::WaitResult::Signalled(1));
    device.join();
    EXPECT_EQ(b.io.Test(), os::IoStatus::Done);
    EXPECT_EQ(b.buffer[1], 0x07);
    // Reporting b must not disturb a, which shares only the wait with it.
    EXPECT_EQ(a.io.Test(), os::IoStatus::Pending);
    // An operation that is not pending counts as ended, the first in order.
    ASSERT_EQ(a.io.Cancel(), os::IoStatus::Failed);
    // Both have now ended, a by cancelling and b with its report. The lower index wins, and a zero
    // time-out is enough to find it.
    EXPECT_EQ(os::WaitForAnyDeviceIo(both, 2, 0), os::WaitResult::Signalled(0));
}

TEST(WaitForAnyDeviceIo, BadArgumentsFail) {
    Operation a;
    // All five entries are valid pointers, so the counts 0 and 5 are the only things wrong in the
    // first two calls.
    os::DeviceIo* five[] = {&a.io, &a.io, &a.io, &a.io, &a.io};
    EXPECT_EQ(os::WaitForAnyDeviceIo(five, 0, 0), os::WaitResult::Failed());
    EXPECT_EQ(os::WaitForAnyDeviceIo(five, 5, 0), os::WaitResult::Failed());
    EXPECT_EQ(os::WaitForAnyDeviceIo(nullptr, 1, 0), os::WaitResult::Failed());
    // The first entry is not pending and would count as ended at index 0. Failed therefore shows
    // that the null behind it is checked before a result is given.
    os::DeviceIo* withNull[] = {&a.io, nullptr};
    EXPECT_EQ(os::WaitForAnyDeviceIo(withNull, 2, 0), os::WaitResult::Failed());
}

// A virtual device file whose reads are answered by Deliver and whose writes
// either end at once or, with writesHang, never; with refuse set it refuses
// every write at once.
class FakeFile final : public os::VirtualDeviceFile {
public:
    // Gives an id for the later Check and Cancel, or 0 when refused. The bytes are copied into
    // written, so the caller's buffer is not needed afterwards; a hanging write is registered but
    // leaves nothing in written.
    uint64_t StartWrite(const unsigned char* data, uint32_t size) override {
        std::lock_guard guard(lock);
        if (refuse) return 0;
        const uint64_t id = next++;
        // The fields are write, size and done. A write is thus finished from the start unless
        // writesHang is set, and Check only has to collect it.
        Operation operation{true, size, !writesHang};
        operations[id] = operation;
        if (!writesHang) written.emplace_back(data, data + size);
        return id;
    }
    // A read starts unfinished even if a report is already queued, because only Check hands
    // reports out.
    uint64_t StartRead(uint32_t capacity) override {
        std::lock_guard guard(lock);
        const uint64_t id = next++;
        operations[id] = Operation{false, capacity, false};
        return id;
    }
    // Waits until the operation can end or the time runs out, then settles it under the same lock.
    // Pending keeps the entry for another Check; Done removes it, so a second Check of that id
    // gives Failed.
    os::IoStatus Check(uint64_t id, uint32_t timeoutMs, unsigned char* buffer, uint32_t& transferred) override {
        std::unique_lock guard(lock);
        // An id that is not in the map counts as ready, so Check returns at once instead of
        // waiting for something that cannot come. A read is ready when any report is queued, a
        // write only when its done flag is set.
        auto ready = [&] {
            auto found = operations.find(id);
            return found == operations.end() || found->second.done || (!found->second.write && !reports.empty());
        };
        // The infinite value is a marker, not a number of milliseconds, so it needs the wait
        // without a limit.
        if (timeoutMs == os::kWaitInfinite)
            changed.wait(guard, ready);
        else
            changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
        // Looks the id up again, as the lock was released during the wait and Cancel may have
        // removed the entry meanwhile.
        auto found = operations.find(id);
        if (found == operations.end()) return os::IoStatus::Failed;
        Operation& operation = found->second;
        // Several reads may have been woken by one report. The queue is tested again under the
        // lock, so one of them takes it and the others stay pending.
        if (!operation.write && !operation.done && !reports.empty()) {
            const auto& report = reports.front();
            // Copies no more than the read asked for. A 65-byte report for a 10-byte read would
            // give 10 and lose the other 55, since the whole report leaves the queue.
            transferred = static_cast<uint32_t>(std::min<size_t>(report.size(), operation.size));
            std::copy(report.begin(), report.begin() + transferred, buffer);
            reports.pop_front();
        } else if (operation.done) {
            // Only writes are marked done, so this branch reports the full size of a write.
            transferred = operation.size;
        } else {
            return os::IoStatus::Pending;
        }
        operations.erase(found);
        return os::IoStatus::Done;
    }
    // Counts calls, not removed operations: an unknown id erases nothing but still raises cancels.
    // The tests compare this count to see that the code under test cancels exactly as often as it
    // should.
    void Cancel(uint64_t id) override {
        std::lock_guard guard(lock);
        operations.erase(id);
        ++cancels;
    }

    // Queues the report for the oldest-first reading in Check. It may be called before or during a
    // read, and from another thread.
    void Deliver(std::vector<unsigned char> report) {
        {
            // The lock ends with this block, before the notify, so a woken Check does not run
            // straight into a lock still held here.
            std::lock_guard guard(lock);
            reports.push_back(std::move(report));
        }
        // Wakes all waits, as they share one condition variable. Waking just one could pick a
        // hanging write, which cannot use the report, and leave the read asleep.
        changed.notify_all();
    }

    // Hides the Operation declared outside the class. The method bodies above mean this one as
    // well, although it is declared after them.
    struct Operation {
        bool write;
        uint32_t size;
        bool done;
    };
    // The methods hold this while they use the fields below. Tests read those fields and set
    // refuse directly, between their calls.
    std::mutex lock;
    std::condition_variable changed;
    std::map<uint64_t, Operation> operations;
    std::deque<std::vector<unsigned char>> reports;
    std::vector<std::vector<unsigned char>> written;
    // Begins at 1 because StartWrite returns 0 for a refusal; an id of 0 would be mistaken for
    // one.
    uint64_t next = 1;
    int cancels = 0;
    bool writesHang = false;
    bool refuse = false;
};

// What a served device does, set by the test before it opens the device.
struct FakeDevice {
    // False: the host serves the path but opens no file, as for a device
    // that has just left.
    bool opens = true;
    bool writesHang = false;  // the files' writes never end on their own
};

// A virtual device host that serves only the devices the test names.
class FakeHost final : public os::VirtualDeviceHost {
public:
    // Adds the path with default behaviour, or returns the entry that is already there, so a
    // second call can change it. Open copies the setting into the file, so a change affects only
    // files opened later.
    FakeDevice& Serve(const std::string& path) { return devices[path]; }

    // Two answers in one: false means the path is not served here, while true with file left empty
    // means it is served but the open fails.
    bool Open(std::string_view path, os::DeviceAccess access, std::shared_ptr<os::VirtualDeviceFile>& file) override {
        // The map is keyed by std::string and its default ordering cannot search by string_view,
        // hence the temporary string.
        const auto served = devices.find(std::string(path));
        if (served == devices.end()) return false;
        lastAccess = access;
        if (!served->second.opens) return true;
        auto opened = std::make_shared<FakeFile>();
        opened->writesHang = served->second.writesHang;
        last = opened;
        file = opened;
        return true;
    }

    os::DeviceAccess lastAccess = os::DeviceAccess::None;
    // Held weakly so that the host does not keep the file alive; otherwise the tests could not see
    // that closing the handle releases it.
    std::weak_ptr<FakeFile> last;  // the file opened last

private:
    std::map<std::string, FakeDevice> devices;
};

// A served device opened through OpenDeviceFile: its handle, closed at the
// end of the scope, and the fake file behind it (null when none opened).
struct OpenedFake {
    // The handle must stay the first member: its initializer performs the open that sets
    // host.last, and only then can file pick it up. In the other order, file would get the
    // previous open's file or null.
    OpenedFake(FakeHost& host, const char* path, os::DeviceAccess access)
        : handle(os::OpenDeviceFile(path, access)), file(host.last.lock()) {}

    DeviceHandle handle;
    std::shared_ptr<FakeFile> file;
};

// The host serves kDevice, a device that opens and whose writes end; a test
// changes what it does, or serves more, before opening it.
class VirtualDeviceFileTest : public testing::Test {
protected:
    static constexpr const char* kDevice = "fake:/device";

    void SetUp() override {
        host.Serve(kDevice);
        os::InstallVirtualDeviceHost(&host);
    }
    // The installed pointer refers to a fixture member that is destroyed after this call, so it
    // must be withdrawn here or later tests would reach a dead host.
    void TearDown() override { os::InstallVirtualDeviceHost(nullptr); }

    OpenedFake Open(os::DeviceAccess access) { return OpenedFake(host, kDevice, access); }

    FakeHost host;
};

TEST_F(VirtualDeviceFileTest, ServedPathsOpenAsTheHostsFilesOthersGoToTheSystem) {
    const char* const leaving = "fake:/leaving";
    host.Serve(leaving).opens = false;
    DeviceHandle file(os::OpenDeviceFile(kDevice, os::DeviceAccess::Write));
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(host.lastAccess, os::DeviceAccess::Write);
    // Nothing in the test owns the file, so it can only be alive because the open handle holds it.
    EXPECT_FALSE(host.last.expired());
    EXPECT_EQ(os::OpenDeviceFile(leaving, os::DeviceAccess::Read), nullptr);
    EXPECT_EQ(os::OpenDeviceFile("/nonexistent/brimlo/device", os::DeviceAccess::Read), nullptr);
}

TEST_F(VirtualDeviceFileTest, ClosingTheHandleReleasesTheFile) {
    // A raw handle instead of a DeviceHandle, since the test closes it itself and the wrapper
    // would close it again.
    os::NativeHandle handle = os::OpenDeviceFile(kDevice, os::DeviceAccess::Write);
    ASSERT_NE(handle, nullptr);
    ASSERT_FALSE(host.last.expired());
    EXPECT_TRUE(os::CloseNativeHandle(handle));
    EXPECT_TRUE(host.last.expired());
    const auto report = Report(0x05);
    // Uses the closed handle on purpose: the write must come back as Failed, not reach the
    // released file.
    EXPECT_EQ(os::WriteDeviceFile(handle, report.data(), 65, 0), os::IoStatus::Failed);
}

TEST_F(VirtualDeviceFileTest, SynchronousOperationsReachTheFile) {
    const OpenedFake writer = Open(os::DeviceAccess::Write);
    ASSERT_TRUE(writer.handle.IsOpen());
    // Each open makes a file of its own, so the writer's and the reader's records stay apart.
    const OpenedFake reader = Open(os::DeviceAccess::Read);
    ASSERT_TRUE(reader.handle.IsOpen());

    const auto report = Report(0x02);
    EXPECT_EQ(os::WriteDeviceFile(writer.handle.get(), report.data(), 65, 1000), os::IoStatus::Done);
    ASSERT_EQ(writer.file->written.size(), 1u);
    EXPECT_EQ(writer.file->written[0], report);
    // The access given at opening limits virtual files as well: this handle was opened for
    // reading.
    EXPECT_EQ(os::WriteDeviceFile(reader.handle.get(), report.data(), 65, 1000), os::IoStatus::Failed);

    unsigned char buffer[65] = {};
    uint32_t received = 0;
    EXPECT_EQ(os::ReadDeviceFile(reader.handle.get(), buffer, 65, received, 20), os::IoStatus::TimedOut);
    EXPECT_EQ(reader.file->cancels, 1) << "the timed-out read was cancelled";
    // Queued while no read is active. The next read finds it at once, which also shows that the
    // cancelled one left nothing behind to take it.
    reader.file->Deliver(report);
    EXPECT_EQ(os::ReadDeviceFile(reader.handle.get(), buffer, 65, received, 1000), os::IoStatus::Done);
    EXPECT_EQ(received, 65u);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 65), report);

    // StartWrite now returns 0, which must surface as Failed at once and not as a time-out after a
    // second.
    writer.file->refuse = true;
    EXPECT_EQ(os::WriteDeviceFile(writer.handle.get(), report.data(), 65, 1000), os::IoStatus::Failed);
}

TEST_F(VirtualDeviceFileTest, WriteThatNeverEndsTimesOutOrIsCancelled) {
    // Must come before Open, which copies the flag into the new file.
    host.Serve(kDevice).writesHang = true;
    const OpenedFake writer = Open(os::DeviceAccess::Write);
    ASSERT_TRUE(writer.handle.IsOpen());
    const auto report = Report(0x07);
    const auto start = Clock::now();
    // The write stays unfinished, so the time-out ends it by cancelling. That is the first of the
    // two cancels counted below.
    EXPECT_EQ(os::WriteDeviceFile(writer.handle.get(), report.data(), 65, 30), os::IoStatus::TimedOut);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));

    ScopedHandle event(os::CreateEventObject(true, true));
    os::DeviceIo io(event.get());
    ASSERT_EQ(io.StartWrite(writer.handle.get(), report.data(), 65), os::IoStatus::Pending);
    EXPECT_FALSE(IsSignalled(event.get()));
    EXPECT_EQ(io.Test(), os::IoStatus::Pending);
    EXPECT_EQ(io.Cancel(), os::IoStatus::Failed);
    // Cancelling signals the event, so code waiting on the event alone also learns that the
    // operation is over.
    EXPECT_TRUE(IsSignalled(event.get()));
    EXPECT_EQ(writer.file->cancels, 2);
    // Neither the timed-out nor the cancelled write may stay registered in the file.
    EXPECT_TRUE(writer.file->operations.empty());
}

TEST_F(VirtualDeviceFileTest, OverlappedReadEndsWhenTheReportArrives) {
    const OpenedFake reader = Open(os::DeviceAccess::Read);
    ASSERT_TRUE(reader.handle.IsOpen());
    ScopedHandle event(os::CreateEventObject(true, true));
    unsigned char buffer[65] = {};
    os::DeviceIo io(event.get());
    ASSERT_EQ(io.StartRead(reader.handle.get(), buffer, 65), os::IoStatus::Pending);
    EXPECT_EQ(io.Wait(20), os::IoStatus::Pending);
    // Arrives between two waits, with nobody waiting. The pending read must still find it on the
    // next one.
    reader.file->Deliver(Report(0x07));
    EXPECT_EQ(io.Wait(1000), os::IoStatus::Done);
    EXPECT_EQ(io.Transferred(), 65u);
    EXPECT_EQ(buffer[1], 0x07);
    EXPECT_TRUE(IsSignalled(event.get()));
}

// Files that have no wait of their own for several operations are looked
// at in turns, and the one that ended is still reported.
TEST_F(VirtualDeviceFileTest, WaitForAnyTakesFilesWithoutAWaitOfTheirOwnInTurns) {
    const OpenedFake first = Open(os::DeviceAccess::Read);
    const OpenedFake second = Open(os::DeviceAccess::Read);
    ASSERT_TRUE(first.handle.IsOpen() && second.handle.IsOpen());
    Operation a, b;
    ASSERT_EQ(a.io.StartRead(first.handle.get(), a.buffer, 65), os::IoStatus::Pending);
    ASSERT_EQ(b.io.StartRead(second.handle.get(), b.buffer, 65), os::IoStatus::Pending);
    os::DeviceIo* both[] = {&a.io, &b.io};
    std::thread device([&] {
        os::SleepMs(20);
        second.file->Deliver(Report(0x02));
    });
    // FakeFile offers only a Check for one id, so this wait has to go round both files and still
    // name index 1.
    EXPECT_EQ(os::WaitForAnyDeviceIo(both, 2, 10000), os::WaitResult::Signalled(1));
    device.join();
    EXPECT_EQ(b.buffer[1], 0x02);
    EXPECT_EQ(a.io.Test(), os::IoStatus::Pending);
}

TEST_F(VirtualDeviceFileTest, DestroyingAPendingOperationCancelsIt) {
    const OpenedFake reader = Open(os::DeviceAccess::Read);
    ASSERT_TRUE(reader.handle.IsOpen());
    ScopedHandle event(os::CreateEventObject(true, true));
    unsigned char buffer[65] = {};
    {
        os::DeviceIo io(event.get());
        ASSERT_EQ(io.StartRead(reader.handle.get(), buffer, 65), os::IoStatus::Pending);
    }
    // The test did not call Cancel, so the single cancel comes from the destructor of io. Without
    // it, the file would keep an operation whose owner is gone.
    EXPECT_EQ(reader.file->cancels, 1);
    EXPECT_TRUE(reader.file->operations.empty());
}

}  // namespace
