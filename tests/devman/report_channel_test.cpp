// ReportChannel against the simulated controller: opens and their failures,
// writes landing in the controller's record, a write that never completes
// given up and cancelled, and the identity read through the open channel.
#include "devman/report_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/hid_identity.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_host.h"

namespace {

// Drives ReportChannel against a simulated controller and checks both ends: what the channel
// returns and what the controller recorded. Each test adjusts a configuration, builds a Simulation
// from it, and only then opens a channel on the simulated path. The channel is declared after the
// Simulation, so it is destroyed while the bus still exists. Failures are checked for their
// leftovers as well: an empty path, a zero timeout, a zero byte count and no stray report in the
// controller.
constexpr uint16_t kVendor = 0x2A5C;

struct Simulation {
    // The controller comes from the bus and the host is built on it, so the bus must stay the
    // first member: members are initialised in declaration order and destroyed in reverse.
    explicit Simulation(const sim::SimConfig& config, sim::SimFlavour flavour = sim::SimFlavour::Hid)
        : controller(bus.AddController(config, kVendor, flavour)), host(bus) {
        bus.Install();
    }
    std::string Path() const { return controller.HidPath(sim::SimMode::Normal); }

    sim::SimBus bus;
    sim::SimController& controller;
    sim::SimDeviceHost host;
};

sim::SimConfig Config() {
    sim::SimConfig config;
    config.reenumerateMs = 0;
    return config;
}

// Builds a report of 65 bytes, the whole length the controller accepts. The code in byte 3 tells
// one test write from another in the controller's record.
std::vector<uint8_t> Report(uint8_t code) {
    std::vector<uint8_t> report(65, 0);
    report[0] = 0x06;
    report[3] = code;
    return report;
}

TEST(ReportChannel, FailedOpensLeaveItClosed) {
    Simulation simulation(Config());
    const std::string gone = "\\\\?\\brimlo-sim#vid_2a5c&pid_0999#9#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    // The cast is needed because the element type of a braced list is deduced, and a bare nullptr
    // would not agree with the strings beside it.
    for (const char* path : {static_cast<const char*>(nullptr), "", gone.c_str()}) {
        ReportChannel channel;
        // A channel that was open passes through closed first.
        ASSERT_EQ(channel.Open(simulation.Path().c_str(), os::DeviceAccess::Write, true), 1);
        // Opening an already open channel drops the old connection even when the new path fails,
        // so a caller cannot go on writing to the previous device by mistake.
        EXPECT_EQ(channel.Open(path, os::DeviceAccess::Write, true), 0);
        EXPECT_FALSE(channel.IsOpen());
        EXPECT_STREQ(channel.Path(), "");
        EXPECT_EQ(channel.writeTimeoutMs, 0);
        EXPECT_EQ(channel.Handle(), nullptr);
        // Starts at a value Write would not give, so the 0 below proves that a refused write sets
        // the count.
        uint32_t written = 99;
        const std::vector<uint8_t> report = Report(0xA1);
        EXPECT_EQ(channel.Write(report.data(), 65, written), 0);
        EXPECT_EQ(written, 0u);
    }
    // The controller was opened successfully in each pass, so an empty record shows that no write
    // slipped through the earlier connection.
    EXPECT_TRUE(simulation.controller.ReceivedReports().empty());
}

// Runs the same steps with overlapped and with synchronous opens; callers should see no difference
// between the two.
TEST(ReportChannel, WritesLandInTheControllersRecord) {
    Simulation simulation(Config());
    for (bool overlapped : {true, false}) {
        ReportChannel channel;
        ASSERT_EQ(channel.Open(simulation.Path().c_str(), os::DeviceAccess::Write, overlapped), 1);
        EXPECT_STREQ(channel.Path(), simulation.Path().c_str());
        EXPECT_EQ(channel.writeTimeoutMs, 500);
        const std::vector<uint8_t> report = Report(overlapped ? 0xA3 : 0xA4);
        uint32_t written = 0;
        EXPECT_EQ(channel.Write(report.data(), 65, written), 1);
        EXPECT_EQ(written, 65u);
        // The controller takes only whole output reports.
        EXPECT_EQ(channel.Write(report.data(), 64, written), 0);
        // The count still held 65 from the write before, so 0 means the failed write reset it.
        EXPECT_EQ(written, 0u);
        channel.Close();
        EXPECT_STREQ(channel.Path(), "");
        EXPECT_EQ(channel.writeTimeoutMs, 0);
        EXPECT_EQ(channel.Write(report.data(), 65, written), 0);
    }
    const std::vector<sim::SimReceivedReport> received = simulation.controller.ReceivedReports();
    // Each pass tries three writes, but only the whole report on the open channel counts: the
    // short one and the one after Close leave no trace. The order follows the loop, overlapped
    // first.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].bytes, Report(0xA3));
    EXPECT_EQ(received[1].bytes, Report(0xA4));
}

TEST(ReportChannel, WriteThatNeverCompletesIsGivenUpAndCancelled) {
    sim::SimConfig config = Config();
    config.stallNormalWrites = 2;  // the first write goes through, every later one stalls
    Simulation simulation(config);
    ReportChannel channel;
    // Overlapped access matters here: a synchronous write that never completes would block the
    // calling thread.
    ASSERT_EQ(channel.Open(simulation.Path().c_str(), os::DeviceAccess::Write, true), 1);
    const std::vector<uint8_t> first = Report(0xA5);
    const std::vector<uint8_t> second = Report(0xA6);
    uint32_t written = 0;
    ASSERT_EQ(channel.Write(first.data(), 65, written), 1);
    // Reaching the next line is part of the check, since the write itself never finishes and the
    // call has to return by giving up.
    EXPECT_EQ(channel.Write(second.data(), 65, written), 0);
    EXPECT_EQ(written, 0u);
    // The channel is free for the next write once the stalled one is cancelled.
    EXPECT_EQ(channel.Write(second.data(), 65, written), 0);
    const std::vector<sim::SimReceivedReport> received = simulation.controller.ReceivedReports();
    // Neither stalled report may turn up later, which would mean the controller took data the
    // caller was told had failed.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, first);
}

// Four bytes are accepted here, so the whole-report rule seen above belongs to the HID controller
// and not to Write. The effect is read from the controller's mode, which the request switches to
// Download.
TEST(ReportChannel, WritesThePipeRequestToTheWritePipe) {
    Simulation simulation(Config(), sim::SimFlavour::VendorPipe);
    const std::string pipe = simulation.controller.PipeInterfacePath() + "-Dravlen\\PIPE0";
    ReportChannel channel;
    ASSERT_EQ(channel.Open(pipe.c_str(), os::DeviceAccess::Write, false), 1);
    const uint8_t request[4] = {0x89, 0x04, 0xA2, 0x01};
    uint32_t written = 0;
    ASSERT_EQ(channel.Write(request, 4, written), 1);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(simulation.controller.Mode(), sim::SimMode::Download);
}

TEST(ReportChannel, IdentityThroughTheOpenChannel) {
    sim::SimConfig config = Config();
    config.manufacturer = "Maker Corp";
    config.product = "Panel 15";
    config.productId = 0x0104;
    config.version = 0x0123;
    Simulation simulation(config);
    os::HidLibrary library;
    ASSERT_TRUE(library.Load());
    ReportChannel channel;
    ASSERT_EQ(channel.Open(simulation.Path().c_str(), os::DeviceAccess::Write, true), 1);

    char text[os::kHidStringBytes];
    ASSERT_TRUE(os::ReadHidString(library, channel.Handle(), os::HidString::Manufacturer, text, sizeof text));
    EXPECT_STREQ(text, "Maker Corp");
    ASSERT_TRUE(os::ReadHidString(library, channel.Handle(), os::HidString::Product, text, sizeof text));
    EXPECT_STREQ(text, "Panel 15");
    // Six bytes hold five characters and the terminator, so "Panel 15" is cut to "Panel". The read
    // still reports success, and a caller cannot tell from the result that text was lost.
    char shortText[6];
    ASSERT_TRUE(os::ReadHidString(library, channel.Handle(), os::HidString::Product, shortText, sizeof shortText));
    EXPECT_STREQ(shortText, "Panel");
    os::HidAttributes attributes;
    ASSERT_TRUE(os::ReadHidAttributes(library, channel.Handle(), attributes));
    EXPECT_EQ(attributes.vendorId, kVendor);
    EXPECT_EQ(attributes.productId, 0x0104);
    EXPECT_EQ(attributes.versionNumber, 0x0123);

    // A closed channel has nothing to ask.
    channel.Close();
    EXPECT_FALSE(os::ReadHidString(library, channel.Handle(), os::HidString::Manufacturer, text, sizeof text));
    // The buffer held "Panel 15" from the earlier read; a failed read must empty it, or the caller
    // would show the old text as the new answer.
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(os::ReadHidAttributes(library, channel.Handle(), attributes));
}

TEST(ReportChannel, DeviceWithoutAStringGivesAnEmptyText) {
    sim::SimConfig config = Config();
    config.manufacturer.clear();
    Simulation simulation(config);
    os::HidLibrary library;
    ASSERT_TRUE(library.Load());
    ReportChannel channel;
    ASSERT_EQ(channel.Open(simulation.Path().c_str(), os::DeviceAccess::Write, true), 1);
    // Filled beforehand so that the empty text below must come from the call. An open device
    // without the string thus gives the same result as a closed channel: false and an empty text.
    char text[80] = "stale";
    EXPECT_FALSE(os::ReadHidString(library, channel.Handle(), os::HidString::Manufacturer, text, sizeof text));
    EXPECT_STREQ(text, "");
}

}  // namespace
