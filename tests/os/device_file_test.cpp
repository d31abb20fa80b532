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
#include <vector>

#include "os/event.h"
#include "os/last_error.h"
#include "os/virtual_device_file.h"
#include "os/wait.h"
#include "report_pipe.h"
#include "test_support.h"

namespace {

using ostest::ScopedHandle;
using Clock = std::chrono::steady_clock;

std::vector<unsigned char> Report(unsigned char command) {
    std::vector<unsigned char> report(65, 0);
    report[1] = command;
    for (size_t i = 2; i < report.size(); ++i) report[i] = static_cast<unsigned char>(i * 7 + command);
    return report;
}

// Closes a device file at the end of the scope.
class DeviceHandle {
public:
    explicit DeviceHandle(os::NativeHandle handle) : handle_(handle) {}
    ~DeviceHandle() {
        if (handle_ != os::InvalidHandle()) os::CloseNativeHandle(handle_);
    }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    os::NativeHandle get() const { return handle_; }
    bool IsOpen() const { return handle_ != os::InvalidHandle(); }

private:
    os::NativeHandle handle_;
};

bool IsSignalled(os::NativeHandle event) { return os::WaitForAnyHandle(&event, 1, 0) == 0; }

TEST(DeviceFile, MissingPathFailsAndNamesTheCall) {
    os::SetLastPlatformError(nullptr, 0);
    EXPECT_EQ(os::OpenDeviceFile("/nonexistent/brimlo/device", os::DeviceAccess::Read), os::InvalidHandle());
    EXPECT_NE(os::LastPlatformError().call, nullptr);
    EXPECT_EQ(os::OpenDeviceFile(nullptr, os::DeviceAccess::Write), os::InvalidHandle());
}

TEST(DeviceFile, SynchronousWriteReachesTheDevice) {
    ostest::ReportPipe pipe;
    ASSERT_TRUE(pipe.IsOpen());
    DeviceHandle file(os::OpenDeviceFile(pipe.Path().c_str(), os::DeviceAccess::Write));
    ASSERT_TRUE(file.IsOpen());
    const auto report = Report(0x05);
    EXPECT_EQ(os::WriteDeviceFile(file.get(), report.data(), 65, 1000), os::IoStatus::Done);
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
    uint32_t received = 99;
    const auto start = Clock::now();
    EXPECT_EQ(os::ReadDeviceFile(file.get(), buffer, 65, received, 40), os::IoStatus::TimedOut);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(received, 0u);

    const auto report = Report(0x02);
    ASSERT_TRUE(pipe.Send(report.data(), report.size()));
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
    EXPECT_EQ(os::ReadDeviceFile(file.get(), buffer, 65, received, 0), os::IoStatus::Failed);
    ScopedHandle event(os::CreateEventObject(true, true));
    os::DeviceIo io(event.get());
    EXPECT_EQ(io.StartRead(file.get(), buffer, 65), os::IoStatus::Failed);
    EXPECT_EQ(io.StartWrite(os::InvalidHandle(), buffer, 65), os::IoStatus::Failed);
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
    EXPECT_FALSE(IsSignalled(event.get()));
    EXPECT_EQ(io.Test(), os::IoStatus::Pending);
    EXPECT_EQ(io.StartRead(file.get(), buffer, 65), os::IoStatus::Failed) << "a second start while pending";
    const auto start = Clock::now();
    EXPECT_EQ(io.Wait(30), os::IoStatus::Pending);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));

    const auto report = Report(0x07);
    ASSERT_TRUE(pipe.Send(report.data(), report.size()));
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
    unsigned char buffer[65] = {};
    {
        os::DeviceIo io(event.get());
        ASSERT_EQ(io.StartRead(file.get(), buffer, 65), os::IoStatus::Pending);
        EXPECT_EQ(io.Cancel(), os::IoStatus::Failed);
        EXPECT_EQ(io.Test(), os::IoStatus::Failed);
        EXPECT_EQ(io.Transferred(), 0u);
    }
    const auto report = Report(0x07);
    ASSERT_TRUE(pipe.Send(report.data(), report.size()));
    uint32_t received = 0;
    EXPECT_EQ(os::ReadDeviceFile(file.get(), buffer, 65, received, 1000), os::IoStatus::Done);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 65), report);
}

// A virtual device file whose reads are answered by Deliver and whose writes
// either end at once or, with writesHang, never.
class FakeFile final : public os::VirtualDeviceFile {
public:
    uint64_t StartWrite(const unsigned char* data, uint32_t size) override {
        std::lock_guard guard(lock);
        if (refuse) return 0;
        const uint64_t id = next++;
        Operation operation{true, size, !writesHang};
        operations[id] = operation;
        if (!writesHang) written.emplace_back(data, data + size);
        return id;
    }
    uint64_t StartRead(uint32_t capacity) override {
        std::lock_guard guard(lock);
        const uint64_t id = next++;
        operations[id] = Operation{false, capacity, false};
        return id;
    }
    os::IoStatus Check(uint64_t id, uint32_t timeoutMs, unsigned char* buffer, uint32_t& transferred) override {
        std::unique_lock guard(lock);
        auto ready = [&] {
            auto found = operations.find(id);
            return found == operations.end() || found->second.done || (!found->second.write && !reports.empty());
        };
        if (timeoutMs == os::kWaitInfinite)
            changed.wait(guard, ready);
        else
            changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
        auto found = operations.find(id);
        if (found == operations.end()) return os::IoStatus::Failed;
        Operation& operation = found->second;
        if (!operation.write && !operation.done && !reports.empty()) {
            const auto& report = reports.front();
            transferred = static_cast<uint32_t>(std::min<size_t>(report.size(), operation.size));
            std::copy(report.begin(), report.begin() + transferred, buffer);
            reports.pop_front();
        } else if (operation.done) {
            transferred = operation.size;
        } else {
            return os::IoStatus::Pending;
        }
        operations.erase(found);
        return os::IoStatus::Done;
    }
    void Cancel(uint64_t id) override {
        std::lock_guard guard(lock);
        operations.erase(id);
        ++cancels;
    }

    void Deliver(std::vector<unsigned char> report) {
        {
            std::lock_guard guard(lock);
            reports.push_back(std::move(report));
        }
        changed.notify_all();
    }

    struct Operation {
        bool write;
        uint32_t size;
        bool done;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::map<uint64_t, Operation> operations;
    std::deque<std::vector<unsigned char>> reports;
    std::vector<std::vector<unsigned char>> written;
    uint64_t next = 1;
    int cancels = 0;
    bool writesHang = false;
    bool refuse = false;
};

class FakeHost final : public os::VirtualDeviceHost {
public:
    bool Open(std::string_view path, os::DeviceAccess access, std::shared_ptr<os::VirtualDeviceFile>& file) override {
        if (path.substr(0, 6) != "fake:/") return false;
        lastAccess = access;
        if (path == "fake:/gone") return true;
        auto opened = std::make_shared<FakeFile>();
        opened->writesHang = path == "fake:/hanging";
        last = opened;
        file = opened;
        return true;
    }
    os::DeviceAccess lastAccess = os::DeviceAccess::None;
    std::weak_ptr<FakeFile> last;
};

class VirtualDeviceFileTest : public testing::Test {
protected:
    void SetUp() override { os::InstallVirtualDeviceHost(&host); }
    void TearDown() override { os::InstallVirtualDeviceHost(nullptr); }
    FakeHost host;
};

TEST_F(VirtualDeviceFileTest, ServedPathsOpenAsTheHostsFilesOthersGoToTheSystem) {
    DeviceHandle file(os::OpenDeviceFile("fake:/device", os::DeviceAccess::Write));
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(host.lastAccess, os::DeviceAccess::Write);
    EXPECT_FALSE(host.last.expired());
    EXPECT_EQ(os::OpenDeviceFile("fake:/gone", os::DeviceAccess::Read), os::InvalidHandle());
    EXPECT_EQ(os::OpenDeviceFile("/nonexistent/brimlo/device", os::DeviceAccess::Read), os::InvalidHandle());
}

TEST_F(VirtualDeviceFileTest, ClosingTheHandleReleasesTheFile) {
    os::NativeHandle handle = os::OpenDeviceFile("fake:/device", os::DeviceAccess::Write);
    ASSERT_NE(handle, os::InvalidHandle());
    ASSERT_FALSE(host.last.expired());
    EXPECT_TRUE(os::CloseNativeHandle(handle));
    EXPECT_TRUE(host.last.expired());
    const auto report = Report(0x05);
    EXPECT_EQ(os::WriteDeviceFile(handle, report.data(), 65, 0), os::IoStatus::Failed);
}

TEST_F(VirtualDeviceFileTest, SynchronousOperationsReachTheFile) {
    DeviceHandle writer(os::OpenDeviceFile("fake:/device", os::DeviceAccess::Write));
    ASSERT_TRUE(writer.IsOpen());
    auto writerFile = host.last.lock();
    DeviceHandle reader(os::OpenDeviceFile("fake:/device", os::DeviceAccess::Read));
    ASSERT_TRUE(reader.IsOpen());
    auto readerFile = host.last.lock();

    const auto report = Report(0x02);
    EXPECT_EQ(os::WriteDeviceFile(writer.get(), report.data(), 65, 1000), os::IoStatus::Done);
    ASSERT_EQ(writerFile->written.size(), 1u);
    EXPECT_EQ(writerFile->written[0], report);
    EXPECT_EQ(os::WriteDeviceFile(reader.get(), report.data(), 65, 1000), os::IoStatus::Failed);

    unsigned char buffer[65] = {};
    uint32_t received = 0;
    EXPECT_EQ(os::ReadDeviceFile(reader.get(), buffer, 65, received, 20), os::IoStatus::TimedOut);
    EXPECT_EQ(readerFile->cancels, 1) << "the timed-out read was cancelled";
    readerFile->Deliver(report);
    EXPECT_EQ(os::ReadDeviceFile(reader.get(), buffer, 65, received, 1000), os::IoStatus::Done);
    EXPECT_EQ(received, 65u);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 65), report);

    writerFile->refuse = true;
    EXPECT_EQ(os::WriteDeviceFile(writer.get(), report.data(), 65, 1000), os::IoStatus::Failed);
}

TEST_F(VirtualDeviceFileTest, WriteThatNeverEndsTimesOutOrIsCancelled) {
    DeviceHandle writer(os::OpenDeviceFile("fake:/hanging", os::DeviceAccess::Write));
    ASSERT_TRUE(writer.IsOpen());
    auto file = host.last.lock();
    const auto report = Report(0x07);
    const auto start = Clock::now();
    EXPECT_EQ(os::WriteDeviceFile(writer.get(), report.data(), 65, 30), os::IoStatus::TimedOut);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));

    ScopedHandle event(os::CreateEventObject(true, true));
    os::DeviceIo io(event.get());
    ASSERT_EQ(io.StartWrite(writer.get(), report.data(), 65), os::IoStatus::Pending);
    EXPECT_FALSE(IsSignalled(event.get()));
    EXPECT_EQ(io.Test(), os::IoStatus::Pending);
    EXPECT_EQ(io.Cancel(), os::IoStatus::Failed);
    EXPECT_TRUE(IsSignalled(event.get()));
    EXPECT_EQ(file->cancels, 2);
    EXPECT_TRUE(file->operations.empty());
}

TEST_F(VirtualDeviceFileTest, OverlappedReadEndsWhenTheReportArrives) {
    DeviceHandle reader(os::OpenDeviceFile("fake:/device", os::DeviceAccess::Read));
    ASSERT_TRUE(reader.IsOpen());
    auto file = host.last.lock();
    ScopedHandle event(os::CreateEventObject(true, true));
    unsigned char buffer[65] = {};
    os::DeviceIo io(event.get());
    ASSERT_EQ(io.StartRead(reader.get(), buffer, 65), os::IoStatus::Pending);
    EXPECT_EQ(io.Wait(20), os::IoStatus::Pending);
    file->Deliver(Report(0x07));
    EXPECT_EQ(io.Wait(1000), os::IoStatus::Done);
    EXPECT_EQ(io.Transferred(), 65u);
    EXPECT_EQ(buffer[1], 0x07);
    EXPECT_TRUE(IsSignalled(event.get()));
}

TEST_F(VirtualDeviceFileTest, DestroyingAPendingOperationCancelsIt) {
    DeviceHandle reader(os::OpenDeviceFile("fake:/device", os::DeviceAccess::Read));
    ASSERT_TRUE(reader.IsOpen());
    auto file = host.last.lock();
    ScopedHandle event(os::CreateEventObject(true, true));
    unsigned char buffer[65] = {};
    {
        os::DeviceIo io(event.get());
        ASSERT_EQ(io.StartRead(reader.get(), buffer, 65), os::IoStatus::Pending);
    }
    EXPECT_EQ(file->cancels, 1);
    EXPECT_TRUE(file->operations.empty());
}

}  // namespace
