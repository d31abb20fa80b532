// Overlapped writes on a Linux device node, which the file's writer threads
// carry: several in flight reach the node in the order they were started
// even while the node keeps refusing them (a full FIFO: each write finds it
// not ready, waits and is tried again), and a cancelled write is never
// carried, whether it was queued or waiting for the node.
#include "os/device_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "os/event.h"
#include "report_pipe.h"

namespace {

constexpr uint32_t kReport = 65;
constexpr unsigned char kFiller = 0xEE;

// The host's write handle on the pipe, and a second writer that fills the
// pipe until it refuses more, so that the host's writes find it full.
class FullPipe {
public:
    FullPipe() {
        if (!pipe.IsOpen()) return;
        host = os::OpenDeviceFile(pipe.Path().c_str(), os::DeviceAccess::Write);
        const int filler = open(pipe.Path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (filler < 0) return;
        const std::vector<unsigned char> report(kReport, kFiller);
        while (write(filler, report.data(), report.size()) == static_cast<ssize_t>(report.size())) ++fillers;
        close(filler);
    }
    ~FullPipe() {
        if (host != nullptr) os::CloseNativeHandle(host);
    }

    bool Ready() const { return host != nullptr && fillers > 0; }

    // The next report the device end receives; empty when none came in time.
    std::vector<unsigned char> Receive(uint32_t timeoutMs) {
        std::vector<unsigned char> bytes(kReport);
        bytes.resize(pipe.Receive(bytes.data(), bytes.size(), timeoutMs));
        return bytes;
    }

    ostest::ReportPipe pipe;
    os::NativeHandle host = nullptr;
    uint32_t fillers = 0;
};

std::vector<unsigned char> Numbered(uint32_t number) {
    std::vector<unsigned char> report(kReport, 0);
    std::memcpy(&report[1], &number, sizeof number);
    return report;
}

uint32_t NumberOf(const std::vector<unsigned char>& report) {
    uint32_t number = 0;
    std::memcpy(&number, &report[1], sizeof number);
    return number;
}

// One overlapped write with its event.
struct Slot {
    Slot() : event(os::CreateEventObject(true, false)), io(event) {}
    ~Slot() {
        io.Cancel();
        os::CloseNativeHandle(event);
    }
    os::NativeHandle event;
    os::DeviceIo io;
    std::vector<unsigned char> report;
};

TEST(NodeWrites, TwoInFlightReachTheNodeInTheOrderTheyWereStarted) {
    FullPipe pipe;
    ASSERT_TRUE(pipe.Ready());
    constexpr uint32_t kReports = 400;
    // The device end takes one report at a time, so that nearly every write
    // finds the pipe full and has to wait for room.
    std::vector<uint32_t> received;
    std::thread device([&] {
        for (uint32_t i = 0; i < pipe.fillers + kReports; ++i) {
            const std::vector<unsigned char> report = pipe.Receive(5000);
            if (report.size() != kReport) return;
            if (i >= pipe.fillers) received.push_back(NumberOf(report));
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    Slot slots[2];
    bool carried = true;
    for (uint32_t k = 0; k < kReports && carried; ++k) {
        Slot& slot = slots[k % 2];
        if (k >= 2) carried = slot.io.Wait(5000) == os::IoStatus::Done && slot.io.Transferred() == kReport;
        slot.report = Numbered(k);
        if (carried) carried = slot.io.StartWrite(pipe.host, slot.report.data(), kReport) != os::IoStatus::Failed;
    }
    for (Slot& slot : slots) EXPECT_EQ(slot.io.Wait(5000), os::IoStatus::Done);
    device.join();
    EXPECT_TRUE(carried);
    ASSERT_EQ(received.size(), kReports);
    for (uint32_t k = 0; k < kReports; ++k) ASSERT_EQ(received[k], k) << "reports swapped on the way";
}

TEST(NodeWrites, CancelledWriteIsNeverCarried) {
    FullPipe pipe;
    ASSERT_TRUE(pipe.Ready());
    Slot waiting, queued;
    waiting.report = Numbered(1);
    queued.report = Numbered(2);
    ASSERT_EQ(waiting.io.StartWrite(pipe.host, waiting.report.data(), kReport), os::IoStatus::Pending);
    ASSERT_EQ(queued.io.StartWrite(pipe.host, queued.report.data(), kReport), os::IoStatus::Pending);
    // The second is queued behind the first, which waits for room.
    EXPECT_EQ(queued.io.Cancel(), os::IoStatus::Failed);
    EXPECT_EQ(waiting.io.Cancel(), os::IoStatus::Failed);

    for (uint32_t i = 0; i < pipe.fillers; ++i) ASSERT_EQ(pipe.Receive(5000)[1], kFiller);
    Slot next;
    next.report = Numbered(3);
    ASSERT_NE(next.io.StartWrite(pipe.host, next.report.data(), kReport), os::IoStatus::Failed);
    EXPECT_EQ(next.io.Wait(5000), os::IoStatus::Done);
    const std::vector<unsigned char> report = pipe.Receive(5000);
    ASSERT_EQ(report.size(), kReport);
    EXPECT_EQ(NumberOf(report), 3u) << "a cancelled write was carried";
}

}  // namespace
