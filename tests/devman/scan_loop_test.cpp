// The scanner on the simulated bus: arrivals and removals are told once and
// in order, the sweep runs from the highest index down, a changed report
// length is a new record, vendor pipes give two records, other vendors are
// ignored, every record gets its device's port and serial number, many
// controllers are each found again, and the loop runs on its worker thread
// under the device mutex.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

#include "os/device_node_watch.h"
#include "os/named_mutex.h"
#include "os/thread.h"
#include "os/wait.h"
#include "recording_device.h"
#include "sim/sim_bus.h"

namespace {

using Events = std::vector<std::string>;

// With no re-enumeration delay, a controller that changes mode is back on the bus by the next
// scan, so the tests need no sleeps.
sim::SimConfig Instant() {
    sim::SimConfig config;
    config.reenumerateMs = 0;
    return config;
}

constexpr auto kMaker = static_cast<uint16_t>(MakerVendorId);

// The simulated bus is installed for the test and the scanner of `device`
// stopped before the bus goes (members end in reverse order).
class ScanTest : public testing::Test {
protected:
    // The bus is installed before anything can scan. The filter limits the device to the maker's
    // vendor id and leaves the product id open.
    ScanTest() {
        bus.Install();
        device.FilterMakerDevices();
    }

    sim::SimBus bus;
    RecordingDevice device;
};

// This fixes the event format used below: a scan opens with "start" and closes with "end A R",
// where A is the number of records it added and R the number it removed.
TEST_F(ScanTest, WithNoDeviceEveryScanIsOnlyFramed) {
    device.Scan();
    device.Scan();
    EXPECT_EQ(device.Events(), (Events{"start", "end 0 0", "start", "end 0 0"}));
    EXPECT_EQ(device.Count(), 0u);
}

TEST_F(ScanTest, ArrivalIsAddedOnceWithWhatTheInterfaceTells) {
    sim::SimConfig config = Instant();
    config.manufacturer = "Maker";
    config.product = "Panel";
    sim::SimController& controller = bus.AddController(config, kMaker);
    const std::string path = controller.HidPath(sim::SimMode::Normal);

    device.Scan();
    EXPECT_EQ(device.Events(), (Events{"start", "added " + path, "end 1 0"}));
    EXPECT_EQ(device.addedCount, 1);
    ASSERT_EQ(device.Count(), 1u);
    const _tvSDev& record = device.Record(0);
    EXPECT_EQ(record.vendorId, MakerVendorId);
    EXPECT_EQ(record.productId, 0x0103);
    EXPECT_EQ(record.isHid, 1);
    EXPECT_EQ(record.canRead, 1);
    EXPECT_EQ(record.canWrite, 1);
    EXPECT_EQ(record.hasContactWidth, 0);
    EXPECT_EQ(record.inputReportLength, 65);
    EXPECT_EQ(record.outputReportLength, 65);
    EXPECT_EQ(record.caps.inputReportByteLength, 65);
    EXPECT_EQ(record.interfaceClass, device.hidLibrary.InterfaceClass());
    EXPECT_EQ(record.devInst, controller.Id());
    EXPECT_STREQ(device.DevicePath(&record), path.c_str());
    // The description is manufacturer and product joined by one space. With an empty manufacturer
    // it is the product alone, as the pipe test shows.
    EXPECT_STREQ(device.DeviceDescription(&record), "Maker Panel");

    device.ClearEvents();
    device.Scan();
    device.Scan();
    EXPECT_EQ(device.Events(), (Events{"start", "end 0 0", "start", "end 0 0"}));
    EXPECT_EQ(device.Count(), 1u);
}

TEST_F(ScanTest, RemovalIsToldWhileTheRecordIsStillInTheTable) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    const std::string path = controller.HidPath(sim::SimMode::Normal);
    device.Scan();
    device.ClearEvents();

    controller.Unplug();
    device.Scan();
    EXPECT_EQ(device.Events(), (Events{"start", "removed " + path, "end 0 1"}));
    // The removal has to be told before the record is deleted, so that a handler can still read
    // the path. Only after the scan is the count 0.
    EXPECT_EQ(device.removedStillInTable, (Events{path}));
    EXPECT_EQ(device.removedCount, 1);
    EXPECT_EQ(device.Count(), 0u);
    // The texts must leave with the record. Otherwise the name pool would grow with each plug and
    // unplug although the table is empty.
    EXPECT_EQ(device.deviceTable.namePool.count, 0u);
    EXPECT_EQ(device.FindDevice(path.c_str(), -1, -1), -1);
}

// Going down keeps the indexes still to be visited valid, because deleting a record only moves
// those above it. Here the records are 0, 1 and 2: index 2 goes first, then index 0, and the
// second controller's record moves from 1 to 0.
TEST_F(ScanTest, TwoRemovalsInOneScanGoFromTheHighestIndexDown) {
    sim::SimController& first = bus.AddController(Instant(), kMaker);
    sim::SimController& second = bus.AddController(Instant(), kMaker);
    sim::SimController& third = bus.AddController(Instant(), kMaker);
    device.Scan();
    ASSERT_EQ(device.Count(), 3u);
    device.ClearEvents();

    first.Unplug();
    third.Unplug();
    device.Scan();
    EXPECT_EQ(device.Events(), (Events{"start", "removed " + third.HidPath(sim::SimMode::Normal),
                                       "removed " + first.HidPath(sim::SimMode::Normal), "end 0 2"}));
    ASSERT_EQ(device.Count(), 1u);
    EXPECT_STREQ(device.DevicePath(&device.Record(0)), second.HidPath(sim::SimMode::Normal).c_str());
}

TEST_F(ScanTest, ChangedReportLengthIsANewRecordAndTheOldOneIsSweptAfterwards) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    const std::string path = controller.HidPath(sim::SimMode::Normal);
    device.Scan();
    device.ClearEvents();

    // The path stays the same, but 64/65 no longer matches the record with 65/65. The scan
    // therefore appends a second record at index 1, and the sweep then deletes index 0. A path
    // alone does not identify a record, and "added" comes before "removed".
    controller.SetReportLengths(64, 65);
    device.Scan();
    EXPECT_EQ(device.Events(), (Events{"start", "added " + path, "removed " + path, "end 1 1"}));
    ASSERT_EQ(device.Count(), 1u);
    EXPECT_EQ(device.Record(0).inputReportLength, 64);
    EXPECT_STREQ(device.DevicePath(&device.Record(0)), path.c_str());
}

TEST_F(ScanTest, VendorPipeDeviceGivesReadPipeThenWritePipe) {
    sim::SimConfig config = Instant();
    config.manufacturer = "";
    config.product = "Vendor Touch";
    sim::SimController& controller = bus.AddController(config, kMaker, sim::SimFlavour::VendorPipe);
    const std::string base = controller.PipeInterfacePath();

    device.Scan();
    // One controller yields two records with the same devInst, told apart by the path suffix and
    // by direction. PIPE1 comes first and can only be read; PIPE0 follows and can only be written.
    // The index checks below depend on this order.
    EXPECT_EQ(device.Events(), (Events{"start", "added " + base + "-Dravlen\\PIPE1",
                                       "added " + base + "-Dravlen\\PIPE0", "end 2 0"}));
    ASSERT_EQ(device.Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const _tvSDev& pipe = device.Record(i);
        EXPECT_EQ(pipe.vendorId, MakerVendorId);
        EXPECT_EQ(pipe.productId, 1);
        EXPECT_EQ(pipe.isHid, 0);
        EXPECT_EQ(pipe.inputReportLength, 0);
        EXPECT_EQ(pipe.outputReportLength, 0);
        EXPECT_EQ(pipe.interfaceClass, PipeInterfaceClass);
        EXPECT_EQ(pipe.devInst, controller.Id());
        EXPECT_STREQ(device.DeviceDescription(&pipe), "Vendor Touch");
    }
    EXPECT_EQ(device.Record(0).canRead, 1);
    EXPECT_EQ(device.Record(0).canWrite, 0);
    EXPECT_EQ(device.Record(1).canRead, 0);
    EXPECT_EQ(device.Record(1).canWrite, 1);

    device.ClearEvents();
    // Both pipe records must be matched again by their full path with suffix; a match on the
    // shared interface path would confuse the two.
    device.Scan();
    EXPECT_EQ(device.Events(), (Events{"start", "end 0 0"}));
}

TEST_F(ScanTest, OtherVendorsAreIgnoredAndAnyProductOfTheMakerIsTaken) {
    // The xor flips the lowest bit of both bytes, so neither half of this vendor id equals the
    // maker's.
    bus.AddController(Instant(), static_cast<uint16_t>(kMaker ^ 0x0101));
    sim::SimConfig otherProduct = Instant();
    otherProduct.productId = 0x0205;
    sim::SimController& maker = bus.AddController(otherProduct, kMaker);
    device.Scan();
    EXPECT_EQ(device.Events(), (Events{"start", "added " + maker.HidPath(sim::SimMode::Normal), "end 1 0"}));
    EXPECT_EQ(device.Record(0).productId, 0x0205);
}

TEST_F(ScanTest, DownloadRequestTurnsTheControllerIntoTheBootloaderRecord) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    device.Scan();
    device.ClearEvents();
    // The request fills the whole 65-byte output report and leaves the unused tail zero. The
    // vendor id goes in high byte first.
    std::vector<uint8_t> request(65, 0);
    request[0] = 0x06;
    request[1] = static_cast<uint8_t>(kMaker >> 8);
    request[2] = static_cast<uint8_t>(kMaker & 0xFF);
    request[3] = 0xA2;
    request[4] = 0x01;
    ASSERT_TRUE(controller.WriteCommandReport(request.data(), request.size()));

    device.Scan();
    // The bootloader appears under a path of its own, so to the scanner it is a new device: its
    // record is added first and the normal one swept afterwards.
    EXPECT_EQ(device.Events(), (Events{"start", "added " + controller.HidPath(sim::SimMode::Download),
                                       "removed " + controller.HidPath(sim::SimMode::Normal), "end 1 1"}));
    ASSERT_EQ(device.Count(), 1u);
    EXPECT_EQ(device.Record(0).productId, 16);
    EXPECT_EQ(device.Record(0).inputReportLength, 65);
    EXPECT_EQ(device.Record(0).outputReportLength, 65);
}

// What the simulator was configured with comes out of the scan's records:
// ports of their own by default or as configured, a serial number or none.
TEST_F(ScanTest, RecordsCarryTheirControllersPortAndSerialNumber) {
    struct Case {
        const char* location;  // configured; empty: sim-N
        const char* serial;
        sim::SimFlavour flavour;
        const char* expectedLocation;
    };
    const Case cases[] = {
        {"", "PANEL-0001", sim::SimFlavour::Hid, "sim-1"},
        {"", "", sim::SimFlavour::Hid, "sim-2"},
        {"bench-left", "PANEL-0003", sim::SimFlavour::Hid, "bench-left"},
        {"", "PIPE-4", sim::SimFlavour::VendorPipe, "sim-4"},  // pipes tell no serial number
    };
    for (const Case& c : cases) {
        sim::SimConfig config = Instant();
        config.location = c.location;
        config.serialNumber = c.serial;
        bus.AddController(config, kMaker, c.flavour);
    }
    device.Scan();
    // Four controllers give five records: one for each of the three HID controllers and two for
    // the pipe controller. The pipe is "sim-4" although the third controller has a configured
    // location, so N counts controllers and not just the unnamed ones.
    ASSERT_EQ(device.Count(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        // Records 0 to 2 belong to the case of the same index; records 3 and 4 are the two pipes
        // of case 3.
        const Case& c = cases[i < 3 ? i : 3];
        const _tvSDev& record = device.Record(i);
        EXPECT_STREQ(device.DeviceLocation(&record), c.expectedLocation) << i;
        // A missing serial number is reported as a null pointer and not as an empty string. That
        // holds for the second controller, which has none, and for both pipes, although "PIPE-4"
        // was configured.
        const bool hasSerial = record.isHid != 0 && c.serial[0] != '\0';
        EXPECT_EQ(device.DeviceSerialNumber(&record) == nullptr, !hasSerial) << i;
        if (hasSerial) {
            EXPECT_STREQ(device.DeviceSerialNumber(&record), c.serial) << i;
        }
    }
}

// Identical controllers in download mode differ only by where they are
// plugged in: the bootloader's record is at the port of the controller that
// asked for it.
TEST_F(ScanTest, BootloaderRecordKeepsItsControllersPort) {
    std::vector<sim::SimController*> controllers;
    for (int i = 0; i < 3; ++i) controllers.push_back(&bus.AddController(Instant(), kMaker));
    device.Scan();
    controllers[1]->Reenumerate(sim::SimMode::Download);
    controllers[2]->Reenumerate(sim::SimMode::Download);
    device.Scan();
    // The two bootloader records are appended at 3 and 4, then the sweep deletes 2 and 1. What
    // remains is the untouched record 0 and the bootloaders at 1 and 2, in the order of their
    // controllers, so index i serves both lists below.
    ASSERT_EQ(device.Count(), 3u);
    EXPECT_EQ(device.Record(0).productId, 0x0103);
    for (uint32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(device.Record(i).productId, 16);
        EXPECT_STREQ(device.DeviceLocation(&device.Record(i)), controllers[i]->Location().c_str());
        EXPECT_STREQ(device.DevicePath(&device.Record(i)), controllers[i]->HidPath(sim::SimMode::Download).c_str());
    }
}

// Every controller of a crowded bus is found again by the next scan, and
// exactly those that left are removed, whatever their order in the table.
TEST_F(ScanTest, ManyControllersAreEachFoundAgainAndRemovedAlone) {
    std::vector<sim::SimController*> controllers;
    for (int i = 0; i < 48; ++i) controllers.push_back(&bus.AddController(Instant(), kMaker));
    controllers.push_back(&bus.AddController(Instant(), kMaker, sim::SimFlavour::VendorPipe));
    device.Scan();
    // 48 HID records and two for the pipe controller.
    ASSERT_EQ(device.Count(), 50u);
    device.ClearEvents();
    device.Scan();
    EXPECT_EQ(device.Events(), (Events{"start", "end 0 0"}));

    // Indexes 0, 3, up to 45 are 16 controllers. Number 47 is not among them, so it stays plugged
    // in and only changes its length, which costs one record and adds one. That makes 1 added, 16
    // + 1 = 17 removed, and 50 + 1 - 17 = 34 left.
    for (size_t i = 0; i < 48; i += 3) controllers[i]->Unplug();
    controllers[47]->SetReportLengths(64, 65);
    device.Scan();
    EXPECT_EQ(device.addedCount, 1);
    EXPECT_EQ(device.removedCount, 17);
    ASSERT_EQ(device.Count(), 34u);
    device.ClearEvents();
    device.Scan();
    EXPECT_EQ(device.Events(), (Events{"start", "end 0 0"}));
    for (size_t i = 0; i < 48; i += 3) {
        EXPECT_EQ(device.FindDevice(controllers[i]->HidPath(sim::SimMode::Normal).c_str(), -1, -1), -1) << i;
    }
    EXPECT_GE(device.FindDevice(controllers[1]->HidPath(sim::SimMode::Normal).c_str(), 65, 65), 0);
    // The changed controller's new record was appended behind the pipes, so it is the last one
    // even after the sweep has closed the gaps.
    EXPECT_EQ(device.Record(device.Count() - 1).inputReportLength, 64);
}

// A description that does not fit is dropped to an empty string and not cut, and its record is
// still added. 1023 characters plus the terminator fill the 1024 bytes exactly and are kept. The
// paths of several thousand characters must come through complete.
TEST_F(ScanTest, PathsAndDescriptionsOfAnyLengthAreKeptOrRefusedWhole) {
    sim::SimConfig longDescription = Instant();
    longDescription.manufacturer = std::string(600, 'm');
    longDescription.product = std::string(600, 'p');  // 1201 characters: does not fit 1024 bytes
    sim::SimConfig fitting = Instant();
    fitting.manufacturer = "";
    fitting.product = std::string(1023, 'f');
    sim::SimController& longPath =
        bus.AddController(longDescription, kMaker, sim::SimFlavour::Hid, std::string(5000, 's'));
    bus.AddController(fitting, kMaker);
    sim::SimController& pipe =
        bus.AddController(longDescription, kMaker, sim::SimFlavour::VendorPipe, std::string(3000, 'q'));

    device.Scan();
    ASSERT_EQ(device.Count(), 4u);
    EXPECT_EQ(std::string(device.DevicePath(&device.Record(0))), longPath.HidPath(sim::SimMode::Normal));
    EXPECT_STREQ(device.DeviceDescription(&device.Record(0)), "");
    EXPECT_EQ(std::string(device.DeviceDescription(&device.Record(1))), std::string(1023, 'f'));
    EXPECT_EQ(std::string(device.DevicePath(&device.Record(3))), pipe.PipeInterfacePath() + "-Dravlen\\PIPE0");

    // Deleting record 0 takes the longest path out of the name pool and moves the other records
    // down by one. Each must still lead to its own text afterwards.
    longPath.Unplug();
    device.Scan();
    ASSERT_EQ(device.Count(), 3u);
    EXPECT_EQ(std::string(device.DeviceDescription(&device.Record(0))), std::string(1023, 'f'));
    EXPECT_EQ(std::string(device.DevicePath(&device.Record(2))), pipe.PipeInterfacePath() + "-Dravlen\\PIPE0");
}

TEST_F(ScanTest, WithoutTheHidLibraryOnlyPipesAreFound) {
    bus.AddController(Instant(), kMaker);
    sim::SimController& pipe = bus.AddController(Instant(), kMaker, sim::SimFlavour::VendorPipe);
    // The HID controller stays plugged in, so its absence from the events is due to the unloaded
    // library alone. Finding pipes must not depend on that library.
    device.hidLibrary.Unload();
    device.Scan();
    EXPECT_EQ(device.Events(), (Events{"start", "added " + pipe.PipeInterfacePath() + "-Dravlen\\PIPE1",
                                       "added " + pipe.PipeInterfacePath() + "-Dravlen\\PIPE0", "end 2 0"}));
}

// Waits up to 10 s for the scanner to finish `scans` scans in all.
// The arrivals and removals the device was told of, in order.
Events Changes(RecordingDevice& device) {
    Events changes;
    for (const std::string& event : device.Events()) {
        if (event.starts_with("added ") || event.starts_with("removed ")) changes.push_back(event);
    }
    return changes;
}

// Waits up to 10 s for the scanner to finish `scans` scans in all.
bool AwaitScans(RecordingDevice& device, size_t scans) {
    for (int i = 0; i < 2000 && device.ScanCount() < scans; ++i) os::SleepMs(5);
    return device.ScanCount() >= scans;
}

TEST_F(ScanTest, ScanLoopFollowsTheBusOnItsThreadUntilStopped) {
    ASSERT_EQ(device.scanner.Start(&tvCDevice::ScanLoop, &device), 1);
    ASSERT_TRUE(AwaitScans(device, 1));
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    // The count is read after the arrival. The scan under way at that moment may already have
    // passed the controller's place, so one more scan proves nothing; the second one surely began
    // with the controller on the bus.
    const size_t before = device.ScanCount();
    ASSERT_TRUE(AwaitScans(device, before + 2));

    // The loop is stopped before the events are read, so the list is no longer growing.
    device.scanner.Stop();
    EXPECT_EQ(device.scanner.running, 0);
    EXPECT_EQ(device.scanner.lastWaitResult, os::WaitResult::Signalled(1));  // the stop event's position
    int added = 0;
    // Only the matching events are counted, because the number of empty scans around them depends
    // on timing.
    for (const std::string& event : device.Events()) added += event == "added " + controller.HidPath(sim::SimMode::Normal);
    EXPECT_EQ(added, 1);
}

// With a pause far longer than the test, the loop still sees a controller
// leave and come back: each change that happens at once is a notice that
// ends the pause, a re-enumerating controller's return ends it when due, and
// a notice from elsewhere (a window's device message) ends it too.
TEST_F(ScanTest, ScanLoopLooksAgainWhenDeviceNodesChange) {
    sim::SimConfig config;
    config.reenumerateMs = 50;
    sim::SimController& controller = bus.AddController(config, kMaker);
    const std::string normal = controller.HidPath(sim::SimMode::Normal);
    const std::string download = controller.HidPath(sim::SimMode::Download);
    device.scanIntervalMs = 600000;
    // Until the scanner has told `count` arrivals and removals (10 s at most).
    auto awaitChanges = [&](size_t count) {
        for (int i = 0; i < 2000 && Changes(device).size() < count; ++i) os::SleepMs(5);
        return Changes(device).size() >= count;
    };
    ASSERT_EQ(device.scanner.Start(&tvCDevice::ScanLoop, &device), 1);
    ASSERT_TRUE(awaitChanges(1));

    controller.Unplug();
    ASSERT_TRUE(awaitChanges(2)) << "the removal did not end the pause";
    controller.Plug();
    ASSERT_TRUE(awaitChanges(3)) << "the arrival did not end the pause";
    controller.Reenumerate(sim::SimMode::Download);
    ASSERT_TRUE(awaitChanges(5)) << "the leaving or the return did not end the pause";
    const size_t scans = device.ScanCount();
    os::NotifyDeviceNodesChanged();
    ASSERT_TRUE(AwaitScans(device, scans + 1)) << "a notice did not end the pause";
    device.scanner.Stop();

    // A loaded machine may scan once after the controller is back already:
    // that one scan tells the bootloader's arrival and the controller's
    // removal in either order.
    Events changes = Changes(device);
    ASSERT_EQ(changes.size(), 5u);
    std::sort(changes.begin() + 3, changes.end());
    const Events expected = {"added " + normal, "removed " + normal, "added " + normal, "added " + download,
                             "removed " + normal};
    EXPECT_EQ(changes, expected);
}

TEST_F(ScanTest, ScanWaitsWhileAnotherThreadHoldsTheDeviceMutex) {
    bool locked = false;
    std::thread holder([&] {
        DeviceLock lock(device.deviceMutex.value);
        locked = lock.Held();
        // The scanner starts while this thread owns the mutex, so its first scan cannot finish
        // during the 100 ms. The lock is released when the lambda ends, and only then can the
        // count rise.
        ASSERT_EQ(device.scanner.Start(&tvCDevice::ScanLoop, &device), 1);
        os::SleepMs(100);
        EXPECT_EQ(device.ScanCount(), 0u);
    });
    // Joining first makes the plain bool safe to read here. If the lock had not been held, the
    // zero count seen above would say nothing about waiting.
    holder.join();
    EXPECT_TRUE(locked);
    EXPECT_TRUE(AwaitScans(device, 1));
}

}  // namespace
