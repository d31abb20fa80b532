// The simulated bus as the platform layer sees it: what each flavour and
// mode lists, what a query open answers, plug and unplug, the mode change
// started by the download-mode request, and several controllers each at its
// own port with its own serial number.
#include "sim/sim_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/device_interface_list.h"
#include "os/hid_bus.h"

namespace {

// Given to AddController throughout and taken by CommandReport as its default vendor, so that a
// report matches the controller it is written to. The expected paths further down spell it as
// lower-case text, "vid_2a5c", so a change here has to be made in those strings too.
constexpr uint16_t kVendor = 0x2A5C;

// A re-enumeration time of 0 makes a mode change show in the very next listing, so the tests can
// look right after a request without sleeping or polling.
sim::SimConfig Instant() {
    sim::SimConfig config;
    config.reenumerateMs = 0;
    return config;
}

// Returns a snapshot in a fresh vector, so nothing from an earlier listing can mix in. Call it
// again after each plug, unplug or mode change; an old result does not follow the bus.
std::vector<os::VirtualInterface> Listed(sim::SimBus& bus, os::InterfaceBus kind) {
    std::vector<os::VirtualInterface> interfaces;
    bus.ListInterfaces(kind, interfaces);
    return interfaces;
}

// A 65-byte command report: header, code, value.
std::vector<uint8_t> CommandReport(uint8_t code, uint8_t value, uint16_t vendor = kVendor) {
    // Starting from 65 zero bytes gives the report its full length and leaves everything after the
    // value at 0.
    std::vector<uint8_t> report(65, 0);
    report[0] = 0x06;
    // The vendor id goes in high byte first: 0x2A5C becomes 0x2A, 0x5C, and the 0x1234 of another
    // vendor becomes 0x12, 0x34.
    report[1] = static_cast<uint8_t>(vendor >> 8);
    report[2] = static_cast<uint8_t>(vendor & 0xFF);
    report[3] = code;
    report[4] = value;
    return report;
}

TEST(SimBus, HidControllerShowsItsCommandInterfaceThroughThePlatformLayer) {
    sim::SimBus bus;
    sim::SimConfig config = Instant();
    config.manufacturer = "Maker";
    config.product = "Panel";
    sim::SimController& controller = bus.AddController(config, kVendor);
    // The os objects below are given no reference to this bus, so it has to be installed before
    // the first of them is used.
    bus.Install();

    os::HidLibrary library;
    ASSERT_TRUE(library.Load());
    os::DeviceInterfaceList list;
    ASSERT_TRUE(list.Open(os::InterfaceBus::Hid, library.InterfaceClass()));
    ASSERT_TRUE(list.SelectInterface(0));
    // The detail size is asked for once an interface is selected, and the buffer is made to fit
    // it. The buffer stays in scope until the path has been used for the last time, in
    // device.Open.
    std::vector<unsigned char> buffer(list.DetailSize());
    const char* path = list.FetchDetail(buffer.data(), static_cast<uint32_t>(buffer.size()), false);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), controller.HidPath(sim::SimMode::Normal));
    // The comparison with HidPath would still hold if the format changed on both sides; this
    // literal pins the spelling itself: vendor and product id in four lower-case hex digits, then
    // the instance, 1 for this unnamed first controller.
    EXPECT_EQ(std::string(path), "\\\\?\\brimlo-sim#vid_2a5c&pid_0103#1#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    ASSERT_TRUE(list.SelectDevice(0));
    // The instance the platform layer reports is the controller's own Id, which ties a listed
    // device back to the simulated one.
    EXPECT_EQ(list.DeviceInstance(), controller.Id());
    char description[1024];
    ASSERT_TRUE(list.DeviceDescription(description, sizeof description));
    // The description is put together from the two configured names with one blank between them:
    // "Maker" and "Panel" give "Maker Panel".
    EXPECT_STREQ(description, "Maker Panel");

    os::HidDevice device;
    ASSERT_TRUE(device.Open(library, path));
    os::HidAttributes attributes;
    ASSERT_TRUE(device.Attributes(attributes));
    EXPECT_EQ(attributes.vendorId, kVendor);
    // The product id and the version below are not set by this test, so they check the defaults of
    // SimConfig as they arrive through the platform layer.
    EXPECT_EQ(attributes.productId, 0x0103);
    EXPECT_EQ(attributes.versionNumber, 0x0123);
    os::HidCaps caps{};
    // Starts as true so that the EXPECT_FALSE below proves the call wrote it.
    bool width = true;
    ASSERT_TRUE(device.Capabilities(caps, width));
    EXPECT_EQ(caps.inputReportByteLength, 65);
    EXPECT_EQ(caps.outputReportByteLength, 65);
    EXPECT_FALSE(width);

    // No pipe interface for the HID flavour.
    EXPECT_TRUE(Listed(bus, os::InterfaceBus::VendorPipe).empty());
}

TEST(SimBus, UnplugAndPlug) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Instant(), kVendor);
    os::HidQuery query;
    // No plugging in comes first: a controller is on the bus as soon as it is added.
    controller.Unplug();
    EXPECT_TRUE(Listed(bus, os::InterfaceBus::Hid).empty());
    // The path is still well formed here; the query fails because the device is away, and the same
    // path answers again after Plug.
    EXPECT_FALSE(bus.QueryHid(controller.HidPath(sim::SimMode::Normal), query));
    controller.Plug();
    ASSERT_EQ(Listed(bus, os::InterfaceBus::Hid).size(), 1u);
    EXPECT_TRUE(bus.QueryHid(controller.HidPath(sim::SimMode::Normal), query));
}

TEST(SimBus, DownloadRequestBringsTheBootloaderBackAfterReenumeration) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Instant(), kVendor);
    const std::vector<uint8_t> request = CommandReport(0xA2, 0x01);
    // Accepting the report is enough to start the mode change. With a re-enumeration time of 0 the
    // controller is already back as a bootloader when the listing below is taken.
    ASSERT_TRUE(controller.WriteCommandReport(request.data(), request.size()));

    const std::vector<os::VirtualInterface> listed = Listed(bus, os::InterfaceBus::Hid);
    // Exactly one entry: the bootloader's interface replaces the normal one instead of joining it.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, controller.HidPath(sim::SimMode::Download));
    os::HidQuery query;
    ASSERT_TRUE(bus.QueryHid(listed[0].path, query));
    EXPECT_EQ(query.attributes.vendorId, kVendor);
    EXPECT_EQ(query.attributes.productId, sim::kDownloadModeProductId);
    EXPECT_EQ(query.caps.inputReportByteLength, 65);
    EXPECT_EQ(query.caps.outputReportByteLength, 65);
    // The controller is present, but under its other path, so the normal-mode path no longer
    // opens.
    EXPECT_FALSE(bus.QueryHid(controller.HidPath(sim::SimMode::Normal), query));

    // Back to normal mode, as a bootloader reset does.
    controller.Reenumerate(sim::SimMode::Normal);
    ASSERT_EQ(Listed(bus, os::InterfaceBus::Hid).size(), 1u);
    EXPECT_EQ(controller.Mode(), sim::SimMode::Normal);
}

TEST(SimBus, ControllerStaysOffTheBusUntilReenumerationTimePassed) {
    sim::SimBus bus;
    sim::SimConfig config;
    // A whole minute, so the return cannot fall due while the test runs, and the absence can be
    // checked without timing anything.
    config.reenumerateMs = 60000;
    sim::SimController& controller = bus.AddController(config, kVendor);
    controller.Reenumerate(sim::SimMode::Download);
    EXPECT_FALSE(controller.IsPresent());
    EXPECT_TRUE(Listed(bus, os::InterfaceBus::Hid).empty());
    // Plugging in again drops the pending return.
    controller.Plug();
    // Normal mode shows that the pending return was dropped: had Plug merely hurried it along, the
    // controller would be in download mode.
    EXPECT_EQ(controller.Mode(), sim::SimMode::Normal);
    EXPECT_TRUE(controller.IsPresent());
}

TEST(SimBus, CommandReportsOtherThanTheRequestAreKeptAndChangeNothing) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Instant(), kVendor);
    const std::vector<uint8_t> osCode = CommandReport(0xA1, 0x02);
    // These are near misses of the download request, which needs code 0xA2, value 0x01 and the
    // controller's own vendor id together. This one has the value wrong, the one above the code,
    // the one below the vendor.
    const std::vector<uint8_t> offRequest = CommandReport(0xA2, 0x00);
    const std::vector<uint8_t> otherVendor = CommandReport(0xA2, 0x01, 0x1234);
    ASSERT_TRUE(controller.WriteCommandReport(osCode.data(), osCode.size()));
    ASSERT_TRUE(controller.WriteCommandReport(offRequest.data(), offRequest.size()));
    ASSERT_TRUE(controller.WriteCommandReport(otherVendor.data(), otherVendor.size()));
    // A report of the wrong length is refused, as the system refuses it.
    EXPECT_FALSE(controller.WriteCommandReport(osCode.data(), 64));
    EXPECT_EQ(controller.Mode(), sim::SimMode::Normal);
    EXPECT_TRUE(controller.IsPresent());
    const std::vector<sim::SimReceivedReport> received = controller.ReceivedReports();
    // Three and not four: the refused 64-byte report leaves no record. The accepted ones are kept
    // in the order written, so the first is osCode.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].bytes, osCode);
}

TEST(SimBus, VendorPipeFlavourListsOnePipeInterfaceAndTakesTheFourByteRequest) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Instant(), kVendor, sim::SimFlavour::VendorPipe);
    EXPECT_TRUE(Listed(bus, os::InterfaceBus::Hid).empty());
    const std::vector<os::VirtualInterface> pipes = Listed(bus, os::InterfaceBus::VendorPipe);
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_EQ(pipes[0].path, controller.PipeInterfacePath());
    EXPECT_EQ(pipes[0].description, "Brimlo Simulated Touch Controller");
    // The pipe flavour has no HID command interface.
    const std::vector<uint8_t> report = CommandReport(0xA2, 0x01);
    EXPECT_FALSE(controller.WriteCommandReport(report.data(), report.size()));

    // The last two bytes are the code and value that the HID request carries at positions 3 and 4.
    // No vendor id is sent this way.
    const uint8_t request[4] = {0x89, 0x04, 0xA2, 0x01};
    ASSERT_TRUE(controller.WritePipe(request, sizeof request));
    // The controller moves from one bus to the other: its pipe interface goes, and the bootloader
    // appears as a HID device, just as for the HID flavour.
    EXPECT_TRUE(Listed(bus, os::InterfaceBus::VendorPipe).empty());
    const std::vector<os::VirtualInterface> bootloader = Listed(bus, os::InterfaceBus::Hid);
    ASSERT_EQ(bootloader.size(), 1u);
    EXPECT_EQ(bootloader[0].path, controller.HidPath(sim::SimMode::Download));
}

TEST(SimBus, EachControllerShowsItsPortAndSerialNumberInBothModes) {
    sim::SimBus bus;
    sim::SimConfig configured = Instant();
    configured.location = "bench-3";
    configured.serialNumber = "PANEL-0003";
    sim::SimController& first = bus.AddController(Instant(), kVendor);
    sim::SimController& second = bus.AddController(configured, kVendor);
    sim::SimController& pipe = bus.AddController(Instant(), kVendor, sim::SimFlavour::VendorPipe);
    EXPECT_EQ(first.Location(), "sim-1");
    EXPECT_EQ(second.Location(), "bench-3");
    // The default name counts every controller added, including those with a location of their
    // own: the third is sim-3, and no controller is at sim-2, as the lookup below confirms.
    EXPECT_EQ(pipe.Location(), "sim-3");
    EXPECT_EQ(bus.ControllerAt("bench-3"), &second);
    EXPECT_EQ(bus.ControllerAt("sim-2"), nullptr);

    const std::vector<os::VirtualInterface> hid = Listed(bus, os::InterfaceBus::Hid);
    // The pipe controller is missing from the HID listing, so two remain, in the order they were
    // added.
    ASSERT_EQ(hid.size(), 2u);
    EXPECT_EQ(hid[0].location, "sim-1");
    EXPECT_EQ(hid[1].location, "bench-3");
    const std::vector<os::VirtualInterface> pipes = Listed(bus, os::InterfaceBus::VendorPipe);
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_EQ(pipes[0].location, "sim-3");

    os::HidQuery query;
    ASSERT_TRUE(bus.QueryHid(second.HidPath(sim::SimMode::Normal), query));
    EXPECT_EQ(query.serialNumber, "PANEL-0003");
    ASSERT_TRUE(bus.QueryHid(first.HidPath(sim::SimMode::Normal), query));
    EXPECT_EQ(query.serialNumber, "");

    // In download mode all look alike but for their ports and serial numbers.
    second.PlugIn(sim::SimMode::Download);
    first.PlugIn(sim::SimMode::Download);
    const std::vector<os::VirtualInterface> bootloaders = Listed(bus, os::InterfaceBus::Hid);
    ASSERT_EQ(bootloaders.size(), 2u);
    EXPECT_EQ(bootloaders[1].path, second.HidPath(sim::SimMode::Download));
    EXPECT_EQ(bootloaders[1].location, "bench-3");
    ASSERT_TRUE(bus.QueryHid(second.HidPath(sim::SimMode::Download), query));
    EXPECT_EQ(query.attributes.productId, sim::kDownloadModeProductId);
    EXPECT_EQ(query.serialNumber, "PANEL-0003");
    EXPECT_FALSE(bus.QueryHid(second.HidPath(sim::SimMode::Normal), query)) << "the path of the mode it left";
}

TEST(SimBus, PathsFindTheirOwnControllerAndModeOnly) {
    sim::SimBus bus;
    std::vector<sim::SimController*> added;
    // The addresses kept here are used after many more controllers have been added, so the bus
    // must not move a controller when it grows.
    for (int i = 0; i < 40; ++i) added.push_back(&bus.AddController(Instant(), kVendor));
    sim::SimController& pipe = bus.AddController(Instant(), kVendor, sim::SimFlavour::VendorPipe);
    for (sim::SimController* controller : added) {
        EXPECT_EQ(bus.FindController(controller->HidPath(sim::SimMode::Normal), sim::SimMode::Normal), controller);
        // The controllers are all in normal mode, and still their download path finds them:
        // FindController goes by path and the mode asked for, not by the mode the controller is
        // in. QueryHid, by contrast, refuses the path of a mode that is not current.
        EXPECT_EQ(bus.FindController(controller->HidPath(sim::SimMode::Download), sim::SimMode::Download), controller);
        EXPECT_EQ(bus.FindController(controller->HidPath(sim::SimMode::Download), sim::SimMode::Normal), nullptr);
    }
    EXPECT_EQ(bus.FindPipeController(pipe.PipeInterfacePath()), &pipe);
    EXPECT_EQ(bus.FindPipeController(pipe.HidPath(sim::SimMode::Normal)), nullptr);
    EXPECT_EQ(bus.FindController(pipe.PipeInterfacePath(), sim::SimMode::Normal), nullptr);
    // One character too many finds nothing, so the whole path has to match and not just its
    // beginning.
    EXPECT_EQ(bus.FindController(added[7]->HidPath(sim::SimMode::Normal) + "x", sim::SimMode::Normal), nullptr);
    os::HidQuery query;
    EXPECT_FALSE(bus.QueryHid(pipe.PipeInterfacePath(), query)) << "a pipe interface is no HID interface";
}

TEST(SimBus, InstanceNameGoesIntoThePath) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(Instant(), kVendor, sim::SimFlavour::Hid, "SN-0042");
    // The given name stands where an unnamed controller has its number. The product id in the path
    // is that of download mode, 0x0010, whatever the normal one is.
    EXPECT_EQ(controller.HidPath(sim::SimMode::Download),
              "\\\\?\\brimlo-sim#vid_2a5c&pid_0010#SN-0042#{4d1e55b2-f16f-11cf-88cb-001111000030}");
}

}  // namespace
