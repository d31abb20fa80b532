// The simulated controller's normal-mode device files as the platform layer
// opens them: which paths open in which mode, the record of what was
// written, the download-mode request in both framings through a device file,
// the return in normal mode after the bootloader's reset, the stalled-write
// fault, the file's identity and the pipe flavour's machine values.
#include "sim/sim_normal_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/device_file.h"
#include "os/event.h"
#include "os/hid_identity.h"
#include "os/machine_values.h"
#include "os/thread.h"
#include "sim/sim_config.h"
#include "sim/sim_device_host.h"

namespace {

// Drives simulated controllers in normal mode through the platform layer's os:: calls and checks
// what reached the controller object. A test on a device builds a SimBus, adds controllers and
// puts a SimDeviceHost over the bus. Paths taken from a controller are then opened, written and
// read, and the controller's Mode() and ReceivedReports() tell what came of it. The bus is
// declared before the host and the files, so it outlives both at the end of a test.
constexpr uint16_t kVendor = 0x2A5C;
// PipeControllerGivesItsIdentityValues opens this same key in lower case and must find the values,
// so the lookup has to ignore case.
constexpr const char* kIdentityKey = "SOFTWARE\\TavikTouchParam\\USBActive\\USB01";

// A delay of 0 lets a controller finish its mode change within the write that asks for it. The
// tests read Mode() and IsPresent(), or open the other mode's path, right after that write without
// waiting, so a real delay could make them fail.
sim::SimConfig Instant() {
    sim::SimConfig config;
    config.reenumerateMs = 0;
    return config;
}

// A device file that is closed at the end of the scope.
class File {
public:
    // A refused open does not end the test here: the handle is then null and IsOpen() says so,
    // which lets the tests check refusals too.
    File(const std::string& path, os::DeviceAccess access) : handle_(os::OpenDeviceFile(path.c_str(), access)) {}
    ~File() { os::CloseNativeHandle(handle_); }
    // The handle has one owner. A copy would close it a second time, when its value might already
    // belong to another object.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool IsOpen() const { return handle_ != nullptr; }
    os::NativeHandle get() const { return handle_; }

private:
    os::NativeHandle handle_;
};

// The temporary File closes its handle before this returns, so a path that opens leaves nothing
// open for the checks that follow.
bool Opens(const std::string& path, os::DeviceAccess access = os::DeviceAccess::Write) {
    return File(path, access).IsOpen();
}

// Builds a full 65-byte report: report id 0x06, the vendor id with its high byte first, then code
// and value, the rest zero. For kVendor, Command(0xA2, 0x01) starts 06 2A 5C A2 01.
std::vector<uint8_t> Command(uint8_t code, uint8_t value) {
    std::vector<uint8_t> report(65, 0);
    report[0] = 0x06;
    report[1] = kVendor >> 8;
    report[2] = kVendor & 0xFF;
    report[3] = code;
    report[4] = value;
    return report;
}

// The interface path alone does not open; the pipe's name has to follow it, and of the two names
// tried only PIPE0 is accepted.
std::string WritePipe(sim::SimController& controller) { return controller.PipeInterfacePath() + "-Dravlen\\PIPE0"; }

// Both flavours share one bus, so each refusal shows that a path of one kind is not answered by
// the other controller. The refused paths differ from an accepted one in a single respect: mode,
// flavour, the missing pipe name or its number.
TEST(SimNormalFile, PathsOpenOnlyInTheirModeAndFlavour) {
    sim::SimBus bus;
    sim::SimController& hid = bus.AddController(Instant(), kVendor, sim::SimFlavour::Hid, "h");
    sim::SimController& pipe = bus.AddController(Instant(), kVendor, sim::SimFlavour::VendorPipe, "p");
    sim::SimDeviceHost host(bus);

    EXPECT_TRUE(Opens(hid.HidPath(sim::SimMode::Normal)));
    EXPECT_TRUE(Opens(hid.HidPath(sim::SimMode::Normal), os::DeviceAccess::Read));
    EXPECT_FALSE(Opens(hid.HidPath(sim::SimMode::Download)));
    EXPECT_TRUE(Opens(WritePipe(pipe)));
    EXPECT_FALSE(Opens(pipe.HidPath(sim::SimMode::Normal)));
    EXPECT_FALSE(Opens(pipe.PipeInterfacePath()));
    EXPECT_FALSE(Opens(pipe.PipeInterfacePath() + "-Dravlen\\PIPE1"));
    EXPECT_FALSE(Opens(hid.PipeInterfacePath() + "-Dravlen\\PIPE0"));

    // The normal path must stop opening as soon as the controller has left, and must stay shut
    // when it returns in download mode, where only the download path opens.
    hid.Unplug();
    EXPECT_FALSE(Opens(hid.HidPath(sim::SimMode::Normal)));
    hid.PlugIn(sim::SimMode::Download);
    EXPECT_FALSE(Opens(hid.HidPath(sim::SimMode::Normal)));
    EXPECT_TRUE(Opens(hid.HidPath(sim::SimMode::Download)));
}

TEST(SimNormalFile, RecordsEveryReportWithItsTime) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Instant(), kVendor);
    sim::SimDeviceHost host(bus);
    File file(controller.HidPath(sim::SimMode::Normal), os::DeviceAccess::Write);
    ASSERT_TRUE(file.IsOpen());

    // Taken before the first write and again after the last, these two ticks bound every stamp.
    // With before = 1000 and after = 1016, a stamp of 1010 gives 10 <= 16, while one of 999 wraps
    // to 4294967295 and fails.
    const uint32_t before = os::TickCountMs();
    const std::vector<uint8_t> first = Command(0xA1, 0x02);
    const std::vector<uint8_t> second = Command(0xA4, 0x03);
    ASSERT_EQ(os::WriteDeviceFile(file.get(), first.data(), 65, 1000), os::IoStatus::Done);
    ASSERT_EQ(os::WriteDeviceFile(file.get(), second.data(), 65, 1000), os::IoStatus::Done);
    // A report of another length is refused, as the system refuses it.
    EXPECT_EQ(os::WriteDeviceFile(file.get(), first.data(), 64, 1000), os::IoStatus::Failed);
    const uint32_t after = os::TickCountMs();

    const std::vector<sim::SimReceivedReport> received = controller.ReceivedReports();
    // Three writes were made but two are expected: the refused 64-byte one must leave no record.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].bytes, first);
    EXPECT_EQ(received[1].bytes, second);
    // Each was stamped while it was written (unsigned differences, so a
    // stamp before `before` counts as far too late).
    for (const sim::SimReceivedReport& report : received) EXPECT_LE(report.atMs - before, after - before);
    uint32_t got = 0;
    unsigned char buffer[65];
    // The normal-mode file opens for reading, yet a read from it fails outright. With a timeout of
    // 0 the test could not hang, and Failed is told apart from a read that merely ran out of time.
    File reader(controller.HidPath(sim::SimMode::Normal), os::DeviceAccess::Read);
    EXPECT_EQ(os::ReadDeviceFile(reader.get(), buffer, sizeof buffer, got, 0), os::IoStatus::Failed);
}

// The two flavours take the request in different shapes but must end in the same state, so one
// body runs for both. Bus, controller and host are built anew on each pass, and nothing carries
// over from the first flavour.
TEST(SimNormalFile, DownloadRequestInBothFramingsAndResetBack) {
    for (sim::SimFlavour flavour : {sim::SimFlavour::Hid, sim::SimFlavour::VendorPipe}) {
        sim::SimBus bus;
        sim::SimController& controller = bus.AddController(Instant(), kVendor, flavour);
        sim::SimDeviceHost host(bus);
        {
            const bool hid = flavour == sim::SimFlavour::Hid;
            File file(hid ? controller.HidPath(sim::SimMode::Normal) : WritePipe(controller), os::DeviceAccess::Write);
            ASSERT_TRUE(file.IsOpen());
            // Over HID the request is the full report with the vendor id; over the pipe it is just
            // four bytes, without any vendor id or padding. The code A2 and value 01 are common to
            // both.
            const std::vector<uint8_t> request = hid ? Command(0xA2, 0x01) : std::vector<uint8_t>{0x89, 0x04, 0xA2, 0x01};
            ASSERT_EQ(os::WriteDeviceFile(file.get(), request.data(), static_cast<uint32_t>(request.size()), 1000),
                      os::IoStatus::Done);
        }
        EXPECT_EQ(controller.Mode(), sim::SimMode::Download);
        EXPECT_TRUE(controller.IsPresent());

        // The bootloader's reset brings the controller back in normal mode.
        File boot(controller.HidPath(sim::SimMode::Download), os::DeviceAccess::Write);
        // In download mode a vendor-pipe controller is reached through its HID path as well, so
        // this step needs no branch on the flavour.
        ASSERT_TRUE(boot.IsOpen());
        // Byte 0 is the report id, 0, and byte 1 the command. The initializer sets the other 63
        // bytes to zero.
        unsigned char reset[65] = {0, 0x08};
        ASSERT_EQ(os::WriteDeviceFile(boot.get(), reset, sizeof reset, 1000), os::IoStatus::Done);
        EXPECT_EQ(controller.Mode(), sim::SimMode::Normal);
        EXPECT_TRUE(controller.IsPresent());
    }
}

// Each write differs from a valid request in one place, so a controller that skipped the check of
// that place would switch to download mode and fail the test.
TEST(SimNormalFile, WritesThatAreNotTheDownloadRequestChangeNothing) {
    sim::SimBus bus;
    sim::SimController& hid = bus.AddController(Instant(), kVendor, sim::SimFlavour::Hid, "h");
    sim::SimController& pipe = bus.AddController(Instant(), kVendor, sim::SimFlavour::VendorPipe, "p");
    sim::SimDeviceHost host(bus);
    File hidFile(hid.HidPath(sim::SimMode::Normal), os::DeviceAccess::Write);
    File pipeFile(WritePipe(pipe), os::DeviceAccess::Write);

    std::vector<uint8_t> otherVendor = Command(0xA2, 0x01);
    // Flips the lowest bit of the vendor id's high byte, 0x2A to 0x2B, leaving the rest of the
    // request valid.
    otherVendor[1] ^= 0x01;
    std::vector<uint8_t> otherReportId = Command(0xA2, 0x01);
    otherReportId[0] = 0x05;
    for (const std::vector<uint8_t>& report : {Command(0xA2, 0x00), Command(0xA2, 0x02), Command(0xA3, 0x01),
                                               otherVendor, otherReportId}) {
        ASSERT_EQ(os::WriteDeviceFile(hidFile.get(), report.data(), 65, 1000), os::IoStatus::Done);
    }
    // A wrong value, second byte and first byte, then one byte too many and one too few: the
    // request counts only when all four bytes match and nothing follows them.
    const std::vector<std::vector<uint8_t>> pipeWrites = {
        {0x89, 0x04, 0xA2, 0x00}, {0x89, 0x05, 0xA2, 0x01}, {0x88, 0x04, 0xA2, 0x01}, {0x89, 0x04, 0xA2, 0x01, 0x00},
        {0x89, 0x04, 0xA2}};
    for (const std::vector<uint8_t>& bytes : pipeWrites) {
        ASSERT_EQ(os::WriteDeviceFile(pipeFile.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), 1000),
                  os::IoStatus::Done);
    }
    EXPECT_EQ(hid.Mode(), sim::SimMode::Normal);
    EXPECT_EQ(pipe.Mode(), sim::SimMode::Normal);
    // The writes were ignored as requests but still taken, so all five are on record.
    EXPECT_EQ(hid.ReceivedReports().size(), 5u);
    const std::vector<sim::SimReceivedReport> received = pipe.ReceivedReports();
    ASSERT_EQ(received.size(), pipeWrites.size());
    for (size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i].bytes, pipeWrites[i]) << i;
}

TEST(SimNormalFile, StalledWritesNeverEndAndLeaveNoTraceWhenCancelled) {
    sim::SimConfig config = Instant();
    // The count is the number of the first write that stalls, starting at 1: with 2, the first
    // write below completes and the second stays pending.
    config.stallNormalWrites = 2;
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(config, kVendor);
    sim::SimDeviceHost host(bus);
    File file(controller.HidPath(sim::SimMode::Normal), os::DeviceAccess::Write);
    const std::vector<uint8_t> first = Command(0xA5, 0x01);
    const std::vector<uint8_t> request = Command(0xA2, 0x01);
    ASSERT_EQ(os::WriteDeviceFile(file.get(), first.data(), 65, 1000), os::IoStatus::Done);

    const os::NativeHandle event = os::CreateEventObject(true, false);
    ASSERT_NE(event, nullptr);
    {
        // The inner scope ends the DeviceIo before its event is closed, since the operation works
        // with that event for as long as it lives.
        os::DeviceIo io(event);
        ASSERT_EQ(io.StartWrite(file.get(), request.data(), 65), os::IoStatus::Pending);
        EXPECT_EQ(io.Test(), os::IoStatus::Pending);
        // A wait that runs out leaves the operation pending and does not cancel it, so Cancel() is
        // still needed before the scope ends.
        EXPECT_EQ(io.Wait(20), os::IoStatus::Pending);
        EXPECT_EQ(io.Cancel(), os::IoStatus::Failed);
    }
    os::CloseNativeHandle(event);
    // Every later write stalls too.
    EXPECT_EQ(os::WriteDeviceFile(file.get(), first.data(), 65, 10), os::IoStatus::TimedOut);

    // The stalled download-mode request was never taken.
    EXPECT_EQ(controller.Mode(), sim::SimMode::Normal);
    const std::vector<sim::SimReceivedReport> received = controller.ReceivedReports();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, first);
}

// Both controllers get the same configuration, so the pipe's refusal comes from its flavour and
// not from missing strings.
TEST(SimNormalFile, CommandInterfaceTellsItsIdentityAndThePipeNone) {
    sim::SimConfig config = Instant();
    config.manufacturer = "Maker";
    config.product = "Panel";
    config.version = 0x0456;
    sim::SimBus bus;
    sim::SimController& hid = bus.AddController(config, kVendor, sim::SimFlavour::Hid, "h");
    sim::SimController& pipe = bus.AddController(config, kVendor, sim::SimFlavour::VendorPipe, "p");
    sim::SimDeviceHost host(bus);
    os::HidLibrary library;
    ASSERT_TRUE(library.Load());

    // Opened with no read or write access, which is enough for asking the identity.
    File hidFile(hid.HidPath(sim::SimMode::Normal), os::DeviceAccess::None);
    char text[64];
    ASSERT_TRUE(os::ReadHidString(library, hidFile.get(), os::HidString::Manufacturer, text, sizeof text));
    EXPECT_STREQ(text, "Maker");
    os::HidAttributes attributes;
    ASSERT_TRUE(os::ReadHidAttributes(library, hidFile.get(), attributes));
    EXPECT_EQ(attributes.vendorId, kVendor);
    EXPECT_EQ(attributes.productId, config.productId);
    EXPECT_EQ(attributes.versionNumber, 0x0456);

    File pipeFile(WritePipe(pipe), os::DeviceAccess::Write);
    EXPECT_FALSE(os::ReadHidString(library, pipeFile.get(), os::HidString::Product, text, sizeof text));
    EXPECT_FALSE(os::ReadHidAttributes(library, pipeFile.get(), attributes));
}

// The identity values of a simulated vendor-pipe controller, read as the
// tool reads the machine's values.
TEST(SimNormalFile, PipeControllerGivesItsIdentityValues) {
    sim::SimConfig config = Instant();
    std::string error;
    ASSERT_TRUE(sim::ParseSimConfig("[pipe]\ndevice_id = TP-2000\nfirmware_version = R042\n", config, error)) << error;
    sim::SimBus bus;
    sim::SimController& pipe = bus.AddController(config, kVendor, sim::SimFlavour::VendorPipe);
    sim::SimDeviceHost host(bus);

    os::MachineKey key;
    ASSERT_TRUE(key.Open("software\\taviktouchparam\\usbactive\\usb01"));
    char buffer[256];
    uint32_t type = 0, size = 0;
    ASSERT_EQ(key.Read("DeviceID", type, buffer, sizeof buffer, size), os::MachineValueRead::Done);
    EXPECT_EQ(type, os::kMachineValueString);
    // The stored value includes its terminating zero: seven characters and the zero make 8 bytes,
    // and the length argument takes that zero into the expected string. R042 gives 5 in the same
    // way.
    EXPECT_EQ(std::string(buffer, size), std::string("TP-2000", 8));
    ASSERT_EQ(key.Read("FirmwareVersion", type, buffer, sizeof buffer, size), os::MachineValueRead::Done);
    EXPECT_EQ(std::string(buffer, size), std::string("R042", 5));
    // Four bytes would hold the characters but not the final zero. The read is refused, and size
    // then tells the 5 bytes that are needed.
    EXPECT_EQ(key.Read("FirmwareVersion", type, buffer, 4, size), os::MachineValueRead::TooLarge);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(key.Read("Other", type, buffer, sizeof buffer, size), os::MachineValueRead::Missing);

    // Off the bus, or in download mode, the controller serves no values.
    std::vector<os::MachineValue> values;
    // The host is asked directly from here on, instead of through MachineKey, so the answers show
    // what the simulated bus alone serves.
    pipe.Reenumerate(sim::SimMode::Download);
    EXPECT_FALSE(host.OpenKey(kIdentityKey, values));
    pipe.Plug();
    EXPECT_TRUE(host.OpenKey(kIdentityKey, values));
    EXPECT_FALSE(host.OpenKey("SOFTWARE\\Other", values));
}

TEST(SimNormalFile, PipeControllerWithoutValuesLeavesTheKeyToTheSystem) {
    sim::SimConfig onlyVersion = Instant();
    onlyVersion.pipeFirmwareVersion = "R001";
    sim::SimBus bus;
    sim::SimController& bare = bus.AddController(Instant(), kVendor, sim::SimFlavour::VendorPipe, "bare");
    sim::SimDeviceHost host(bus);
    std::vector<os::MachineValue> values;
    EXPECT_FALSE(host.OpenKey(kIdentityKey, values));

    // With one value given the key is there and the other value missing.
    bare.Unplug();
    // Added after the host was built, and still found: the host has to look at the bus when asked,
    // not keep a list from its start.
    bus.AddController(onlyVersion, kVendor, sim::SimFlavour::VendorPipe, "half");
    ASSERT_TRUE(host.OpenKey(kIdentityKey, values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "FirmwareVersion");
}

TEST(SimNormalFile, ConfigKeys) {
    sim::SimConfig config;
    std::string error;
    ASSERT_TRUE(sim::ParseSimConfig("[faults]\nstall_normal_writes = 3\n[pipe]\ndevice_id =\n", config, error)) << error;
    EXPECT_EQ(config.stallNormalWrites, 3u);
    // A key given with nothing after the equals sign is an empty string, which is not the same as
    // a key left out, as the next check shows.
    EXPECT_EQ(config.pipeDeviceId, std::optional<std::string>(""));
    EXPECT_FALSE(config.pipeFirmwareVersion.has_value());
    EXPECT_FALSE(sim::ParseSimConfig("[pipe]\nproduct = x\n", config, error));
    EXPECT_EQ(error, "line 2: unknown key \"product\" in [pipe]");
}

}  // namespace
