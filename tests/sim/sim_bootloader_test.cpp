// The simulated bootloader's files as the platform layer drives them: one
// wait for several of their operations, operations of two controllers in one
// wait, each controller's own link, and the erase that holds the next report
// off.
#include "sim/sim_bootloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "os/device_file.h"
#include "os/event.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_host.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kVendor = 0x2A5C;

// A device file and an operation on it with its own event, closed at the end
// of the scope.
class Handle {
public:
    explicit Handle(os::NativeHandle handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr) os::CloseNativeHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    os::NativeHandle get() const { return handle_; }

private:
    os::NativeHandle handle_;
};

struct Operation {
    Operation() : event(os::CreateEventObject(true, false)), io(event.get()) {}
    Handle event;
    os::DeviceIo io;
    unsigned char bytes[65] = {};
};

// One controller in download mode with both handles of the bootloader open,
// and others beside it.
class SimBootloaderTest : public testing::Test {
protected:
    // A controller in download mode with both handles of its bootloader open.
    struct Plugged {
        sim::SimController* controller = nullptr;
        std::unique_ptr<Handle> writer, reader;
    };

    Plugged PlugAnother(sim::SimConfig config) {
        config.reenumerateMs = 0;
        Plugged plugged;
        plugged.controller = &bus_.AddController(config, kVendor);
        plugged.controller->PlugIn(sim::SimMode::Download);
        const std::string& path = plugged.controller->HidPath(sim::SimMode::Download);
        plugged.writer = std::make_unique<Handle>(os::OpenDeviceFile(path.c_str(), os::DeviceAccess::Write));
        plugged.reader = std::make_unique<Handle>(os::OpenDeviceFile(path.c_str(), os::DeviceAccess::Read));
        return plugged;
    }

    void Plug(sim::SimConfig config) {
        Plugged plugged = PlugAnother(config);
        controller_ = plugged.controller;
        writer_ = std::move(plugged.writer);
        reader_ = std::move(plugged.reader);
        ASSERT_NE(writer_->get(), nullptr);
        ASSERT_NE(reader_->get(), nullptr);
    }

    static void Command(Operation& operation, unsigned char command) {
        operation.bytes[1] = command;
    }

    sim::SimBus bus_;
    sim::SimDeviceHost host_{bus_};
    sim::SimController* controller_ = nullptr;
    std::unique_ptr<Handle> writer_, reader_;
};

TEST_F(SimBootloaderTest, OneWaitReportsEachOperationAsItEnds) {
    sim::SimConfig config;
    config.reportUs = 50000;  // frames long enough that no look comes a frame late
    Plug(config);
    Operation read, write;
    ASSERT_EQ(read.io.StartRead(reader_->get(), read.bytes, 65), os::IoStatus::Pending);
    Command(write, 0x02);
    ASSERT_EQ(write.io.StartWrite(writer_->get(), write.bytes, 65), os::IoStatus::Pending);

    os::DeviceIo* both[] = {&read.io, &write.io};
    EXPECT_EQ(os::WaitForAnyDeviceIo(both, 2, 0), os::WaitResult::TimedOut()) << "neither has crossed yet";
    // The query crosses in its frame; its reply only in the frame after.
    EXPECT_EQ(os::WaitForAnyDeviceIo(both, 2, 5000), os::WaitResult::Signalled(1));
    EXPECT_EQ(write.io.Test(), os::IoStatus::Done);
    EXPECT_EQ(read.io.Test(), os::IoStatus::Pending);
    EXPECT_EQ(os::WaitForAnyDeviceIo(both, 2, 0), os::WaitResult::Signalled(1)) << "an ended operation stays ended";
    os::DeviceIo* reading[] = {&read.io};
    EXPECT_EQ(os::WaitForAnyDeviceIo(reading, 1, 5000), os::WaitResult::Signalled(0));
    EXPECT_EQ(read.io.Test(), os::IoStatus::Done);
    EXPECT_EQ(read.io.Transferred(), 65u);
    EXPECT_EQ(read.bytes[1], 0x02);
}

TEST_F(SimBootloaderTest, AWaitEndsWhenTheDeviceLeaves) {
    sim::SimConfig config;
    config.reportUs = 0;
    config.unplugAfterReports = 1;
    Plug(config);
    Operation read, write;
    ASSERT_EQ(read.io.StartRead(reader_->get(), read.bytes, 65), os::IoStatus::Pending);
    Command(write, 0x04);  // erase: no reply comes
    write.io.StartWrite(writer_->get(), write.bytes, 65);
    os::DeviceIo* reading[] = {&read.io};
    EXPECT_EQ(os::WaitForAnyDeviceIo(reading, 1, 5000), os::WaitResult::Signalled(0));
    EXPECT_EQ(read.io.Test(), os::IoStatus::Failed);
}

// Files of two devices cannot be waited for by one of them; the wait takes
// them in turns and still reports the one that ended.
TEST_F(SimBootloaderTest, OperationsOfTwoControllersInOneWait) {
    sim::SimConfig config;
    config.reportUs = 0;
    Plug(config);
    const Plugged other = PlugAnother(config);

    Operation first, second;
    ASSERT_EQ(first.io.StartRead(reader_->get(), first.bytes, 65), os::IoStatus::Pending);
    ASSERT_EQ(second.io.StartRead(other.reader->get(), second.bytes, 65), os::IoStatus::Pending);
    unsigned char query[65] = {0, 0x02};
    ASSERT_EQ(os::WriteDeviceFile(other.writer->get(), query, 65, 1000), os::IoStatus::Done);
    os::DeviceIo* both[] = {&first.io, &second.io};
    EXPECT_EQ(os::WaitForAnyDeviceIo(both, 2, 5000), os::WaitResult::Signalled(1));
    EXPECT_EQ(second.bytes[1], 0x02);
    EXPECT_EQ(first.io.Test(), os::IoStatus::Pending);
}

// Every controller is on a USB link of its own: one whose link is slow
// holds up none of another's reports, in either direction.
TEST_F(SimBootloaderTest, EachControllerPacesItsOwnLink) {
    sim::SimConfig slow;
    slow.linkModel = sim::SimLinkModel::PerReport;
    slow.reportUs = 60000000;  // a minute per report: nothing of it crosses during the test
    Plug(slow);
    sim::SimConfig fast;
    fast.reportUs = 0;
    const Plugged other = PlugAnother(fast);

    Operation slowQuery;
    Command(slowQuery, 0x02);
    ASSERT_EQ(slowQuery.io.StartWrite(writer_->get(), slowQuery.bytes, 65), os::IoStatus::Pending);
    for (int i = 0; i < 3; ++i) {
        unsigned char query[65] = {0, 0x02};
        ASSERT_EQ(os::WriteDeviceFile(other.writer->get(), query, 65, 0), os::IoStatus::Done) << i;
        unsigned char reply[65] = {};
        uint32_t received = 0;
        ASSERT_EQ(os::ReadDeviceFile(other.reader->get(), reply, 65, received, 0), os::IoStatus::Done) << i;
        EXPECT_EQ(reply[1], 0x02);
    }
    EXPECT_EQ(slowQuery.io.Test(), os::IoStatus::Pending);
    EXPECT_EQ(host_.Bootloader(*other.controller).Counts().reportsTaken, 3u);
    unsigned char reply[65] = {};
    uint32_t received = 0;
    EXPECT_EQ(os::ReadDeviceFile(reader_->get(), reply, 65, received, 0), os::IoStatus::TimedOut);
}

// While it erases, the device takes no report: the query written after the
// erase request crosses, and is answered, only once the erase is over.
TEST_F(SimBootloaderTest, EraseHoldsTheNextReportOff) {
    sim::SimConfig config;
    config.reportUs = 0;
    config.eraseMs = 80;
    Plug(config);
    const Clock::time_point erasing = Clock::now();
    unsigned char erase[65] = {0, 0x04};
    ASSERT_EQ(os::WriteDeviceFile(writer_->get(), erase, 65, 1000), os::IoStatus::Done);
    Operation query;
    Command(query, 0x02);
    ASSERT_EQ(query.io.StartWrite(writer_->get(), query.bytes, 65), os::IoStatus::Pending);
    os::DeviceIo* writing[] = {&query.io};
    EXPECT_EQ(os::WaitForAnyDeviceIo(writing, 1, 20), os::WaitResult::TimedOut());
    EXPECT_EQ(os::WaitForAnyDeviceIo(writing, 1, 5000), os::WaitResult::Signalled(0));
    EXPECT_EQ(query.io.Test(), os::IoStatus::Done);
    EXPECT_GE(Clock::now() - erasing, std::chrono::milliseconds(80));
    unsigned char reply[65] = {};
    uint32_t received = 0;
    EXPECT_EQ(os::ReadDeviceFile(reader_->get(), reply, 65, received, 1000), os::IoStatus::Done);
    EXPECT_EQ(reply[1], 0x02);
}

}  // namespace
