// Selection and identity on the simulated bus: one controller is both
// current devices; of two the one added last wins and the one left gets its
// held features switched off; the bootloader is selected as product 16; a
// vendor-pipe device takes its texts from the machine values or stays
// without; texts are cut to their fields; the version text of each kind;
// the manager's own listing names each interface's port and serial number.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "manager_fixture.h"

namespace {

using devmantest::Instant;
using devmantest::kMaker;
using devmantest::Received;

class IdentityTest : public testing::Test, public devmantest::ManagerTest {};

TEST_F(IdentityTest, OneControllerIsBothCurrentDevicesWithItsIdentity) {
    sim::SimConfig config = Instant();
    config.manufacturer = "Maker";
    config.product = "Panel";
    config.version = 0x0123;
    sim::SimController& controller = bus.AddController(config, kMaker);
    const std::string path = controller.HidPath(sim::SimMode::Normal);
    tvCTavikDevMan& manager = Manager();

    manager.Scan();
    ASSERT_NE(manager.currentDevice, nullptr);
    // The pointers are equal, so one record in the table serves for both commands and input, and
    // both channels below are open on its path.
    EXPECT_EQ(manager.currentDevice, manager.currentInputDevice);
    EXPECT_STREQ(manager.deviceChannel.Path(), path.c_str());
    EXPECT_STREQ(manager.inputChannel.Path(), path.c_str());
    EXPECT_EQ(State().currentProductId, 0x0103);
    EXPECT_EQ(manager.currentProductKind, 3);
    EXPECT_EQ(State().deviceFlags, kDeviceFlagHidCurrent | kDeviceFlagKindSuits);
    // Compares the whole word, so a stray bit fails too. The selection has stored its kind results
    // here, next to the flags in deviceFlags.
    EXPECT_EQ(State().settings, kSettingNotKindFive | kSettingSuitsOrForced | kSettingModeAllowed);
    EXPECT_STREQ(State().manufacturer, "Maker");
    EXPECT_STREQ(State().product, "Panel");
    // Built from the version 0x0123 and kind 3: the prefix is R, the top nibble 0 is dropped, and
    // 1, 2 and 3 follow.
    EXPECT_STREQ(State().version, "R123");
    // One for the new selection, one for the identity read after it.
    EXPECT_EQ(stateChanges, 2);

    // A scan that changes nothing touches neither the device nor the state.
    stateChanges = 0;
    manager.Scan();
    EXPECT_EQ(stateChanges, 0);
    EXPECT_TRUE(Received(controller).empty());
}

TEST_F(IdentityTest, AddedLastWinsAndTheDeviceLeftHasItsFeaturesSwitchedOff) {
    sim::SimController& first = bus.AddController(Instant(), kMaker);
    tvCTavikDevMan& manager = Manager();
    // Set before the scan so that selecting the first controller already switches the feature on.
    // The master switch is not needed for this command.
    State().settings = kSettingFeature1Held;
    manager.Scan();
    const std::vector<uint8_t> featureOn = {0x06, kMaker >> 8, kMaker & 0xFF, 0xA3, 0x01};
    const std::vector<uint8_t> featureOff = {0x06, kMaker >> 8, kMaker & 0xFF, 0xA3, 0x02};
    // Keeps the header, the code and the one parameter byte, and leaves out the zeros behind them.
    // The report must have at least five bytes.
    auto head = [](const std::vector<uint8_t>& report) { return std::vector<uint8_t>(report.begin(), report.begin() + 5); };
    // The size is asserted before the list is indexed, so a missing report ends the test instead
    // of reading past the end.
    ASSERT_EQ(Received(first).size(), 1u);
    EXPECT_EQ(head(Received(first)[0]), featureOn);

    sim::SimConfig secondConfig = Instant();
    secondConfig.productId = 0x0104;
    sim::SimController& second = bus.AddController(secondConfig, kMaker);
    stateChanges = 0;
    // One scan does both halves of the change: the first controller gets its feature switched off
    // as its second report, and the second gets it switched on as its first.
    manager.Scan();
    EXPECT_EQ(State().currentProductId, 0x0104);
    EXPECT_STREQ(manager.deviceChannel.Path(), second.HidPath(sim::SimMode::Normal).c_str());
    ASSERT_EQ(Received(first).size(), 2u);
    EXPECT_EQ(head(Received(first)[1]), featureOff);
    ASSERT_EQ(Received(second).size(), 1u);
    EXPECT_EQ(head(Received(second)[0]), featureOn);
    EXPECT_EQ(stateChanges, 2);

    // The second one gone: the first is current again; the one left is gone,
    // so there is nobody to switch off.
    second.Unplug();
    manager.Scan();
    EXPECT_EQ(State().currentProductId, 0x0103);
    EXPECT_STREQ(manager.deviceChannel.Path(), first.HidPath(sim::SimMode::Normal).c_str());
    // The list keeps growing over the whole test: on, off, and now on again, since the first
    // controller is selected a second time.
    ASSERT_EQ(Received(first).size(), 3u);
    EXPECT_EQ(head(Received(first)[2]), featureOn);
    EXPECT_EQ(Received(second).size(), 1u);
}

// The block is read without the mutex (the dialog's identity text, on its
// timer): whenever a StateChanged goes out, a controller's product id stands
// beside that controller's identity, never beside empty or earlier texts,
// also while the selection's commands and its StateChanged take their time.
TEST_F(IdentityTest, ArrivalPublishesTheIdentityWithTheProductId) {
    sim::SimConfig firstConfig = Instant();
    firstConfig.product = "Panel 15";
    bus.AddController(firstConfig, kMaker);
    sim::SimConfig secondConfig = Instant();
    secondConfig.productId = 0x0104;
    secondConfig.product = "Panel 21";
    tvCTavikDevMan& manager = Manager();
    std::vector<std::string> seen;  // "PRODUCT-ID PRODUCT-TEXT" at each StateChanged with a device
    manager.stateListener = [&seen](const SharedDeviceState& state) {
        const int32_t productId = ReadSharedField(state.currentProductId);
        if (productId != 0) seen.push_back(std::to_string(productId) + " " + ReadSharedText(state.product));
    };

    manager.Scan();
    bus.AddController(secondConfig, kMaker);
    manager.Scan();
    ASSERT_FALSE(seen.empty());
    for (const std::string& state : seen)
        EXPECT_TRUE(state == "259 Panel 15" || state == "260 Panel 21") << ::testing::PrintToString(seen);
    EXPECT_EQ(seen.back(), "260 Panel 21");
    manager.stateListener = nullptr;
}

TEST_F(IdentityTest, BootloaderIsSelectedAsProductSixteen) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    // Puts the controller into its bootloader before the first scan, so the manager has not seen
    // it in normal mode.
    controller.PlugIn(sim::SimMode::Download);
    tvCTavikDevMan& manager = Manager();
    manager.Scan();
    ASSERT_NE(manager.currentDevice, nullptr);
    EXPECT_EQ(State().currentProductId, 16);
    // Masked to the one flag, so the test says nothing about the kind flags of a bootloader.
    EXPECT_EQ(State().deviceFlags & kDeviceFlagHidCurrent, kDeviceFlagHidCurrent);
    EXPECT_STREQ(manager.deviceChannel.Path(), controller.HidPath(sim::SimMode::Download).c_str());
}

TEST_F(IdentityTest, EmptyTableAndATableWithoutCommandInterfacePublishNoDevice) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    tvCTavikDevMan& manager = Manager();
    manager.Scan();
    ASSERT_EQ(State().currentProductId, 0x0103);

    // A touch-only interface: records, but nothing to send commands to.
    controller.SetReportLengths(14, 0);
    stateChanges = 0;
    manager.Scan();
    // The interface is still listed, but with an output length of 0 it cannot become the current
    // device. Channels, product id, flags and texts must all be cleared, or clients would go on
    // seeing the controller from before.
    EXPECT_EQ(manager.currentDevice, nullptr);
    EXPECT_FALSE(manager.deviceChannel.IsOpen());
    EXPECT_FALSE(manager.inputChannel.IsOpen());
    EXPECT_EQ(State().currentProductId, 0);
    EXPECT_EQ(State().deviceFlags, 0u);
    EXPECT_STREQ(State().product, "");
    // One change, for the loss of the device. A new selection gives two, because the identity read
    // after it counts as well.
    EXPECT_EQ(stateChanges, 1);

    // Selects the controller again, so that the empty table below is also reached from a published
    // device and the clearing is really tested.
    controller.SetReportLengths(65, 65);
    manager.Scan();
    ASSERT_EQ(State().currentProductId, 0x0103);
    controller.Unplug();
    manager.Scan();
    EXPECT_EQ(manager.currentDevice, nullptr);
    EXPECT_EQ(State().currentProductId, 0);
    EXPECT_EQ(State().deviceFlags, 0u);
    EXPECT_STREQ(State().manufacturer, "");
}

TEST_F(IdentityTest, PipeDeviceTakesItsTextsFromTheMachineValues) {
    sim::SimConfig config = Instant();
    config.pipeDeviceId = "TP-1000";
    config.pipeFirmwareVersion = "V2.07";
    bus.AddController(config, kMaker, sim::SimFlavour::VendorPipe);
    tvCTavikDevMan& manager = Manager();
    manager.Scan();
    ASSERT_NE(manager.currentDevice, nullptr);
    // A pipe device has a write end and a read end. The current device must be the one that can
    // write and the input device the one that can read.
    EXPECT_EQ(manager.currentDevice->canWrite, 1);
    EXPECT_EQ(manager.currentInputDevice->canRead, 1);
    // The pipe is selected without its channel being opened, unlike a HID interface, and
    // kDeviceFlagHidCurrent stays clear with the other flags.
    EXPECT_FALSE(manager.deviceChannel.IsOpen());
    EXPECT_EQ(State().currentProductId, 1);
    EXPECT_EQ(State().deviceFlags, 0u);
    // Not among the values set above, yet it appears together with them. Without those values it
    // stays empty, as PipeDeviceWithoutValuesStaysWithoutTexts checks.
    EXPECT_STREQ(State().manufacturer, "TAVIK CO,. LTD");
    EXPECT_STREQ(State().product, "TP-1000");
    EXPECT_STREQ(State().version, "V2.07");
}

// A table that changed to a write pipe alone leaves no input device behind:
// the one before pointed into the table as it was.
TEST_F(IdentityTest, WritePipeWithoutReadPipeHasNoInputDevice) {
    bus.AddController(Instant(), kMaker);
    tvCTavikDevMan& manager = Manager();
    manager.Scan();
    ASSERT_NE(manager.currentInputDevice, nullptr);

    // Held to the end of the test, because the table is rebuilt by hand and the selection is
    // called directly instead of through Scan().
    DeviceLock lock(manager.deviceMutex.value);
    // From here on the current pointers refer to records that are gone, so the selection below has
    // to replace or clear both.
    manager.deviceTable.Clear();
    const std::string path = R"(\\?\pipe#write-Dravlen\PIPE0)";
    // Zero-initialised, so canRead stays 0 and the record is a write end without a partner.
    _tvSDev pipe{};
    pipe.vendorId = kMaker;
    pipe.productId = kPipeProductId;
    pipe.canWrite = 1;
    pipe.pathOffset = 0;
    // The offsets count from the start of the name pool. The path has 28 characters and its zero
    // is byte 28, so the description starts at 29, where the single zero appended below makes it
    // empty.
    pipe.descriptionOffset = static_cast<int32_t>(path.size() + 1);
    AppendElements(manager.deviceTable.namePool, path.c_str(), static_cast<uint32_t>(path.size() + 1));
    AppendElements(manager.deviceTable.namePool, "", 1);
    AppendElements(manager.deviceTable.records, &pipe, 1);
    manager.SelectPipeInterfaces();
    // Compared with the address inside the table, since the manager points at the record itself
    // and not at a copy.
    EXPECT_EQ(manager.currentDevice, &manager.deviceTable.records.data[0]);
    EXPECT_EQ(manager.currentInputDevice, nullptr);
    EXPECT_FALSE(manager.inputChannel.IsOpen());
}

// The flows of this process choose and follow a controller by its port in
// the manager's own listing, never in the shared block.
TEST_F(IdentityTest, ListingNamesEachInterfacesPortAndFollowsAControllerIntoItsBootloader) {
    sim::SimConfig withSerial = Instant();
    withSerial.serialNumber = "PANEL-0001";
    sim::SimController& first = bus.AddController(withSerial, kMaker);
    sim::SimController& second = bus.AddController(Instant(), kMaker);
    bus.AddController(Instant(), kMaker, sim::SimFlavour::VendorPipe);
    tvCTavikDevMan& manager = Manager();
    manager.Scan();

    const DeviceView view = manager.published.Snapshot();
    // Three controllers give four interfaces, as the vendor pipe lists its two ends separately
    // under one port. Asserted because the loop below indexes up to 3.
    ASSERT_EQ(view.interfaces.size(), 4u);
    const char* locations[] = {"sim-1", "sim-2", "sim-3", "sim-3"};
    const char* serials[] = {"PANEL-0001", "", "", ""};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(view.interfaces[i].location, locations[i]) << i;
        EXPECT_EQ(view.interfaces[i].serialNumber, serials[i]) << i;
    }
    const std::vector<ListedInterface> pipes = manager.published.InterfacesAt("sim-3");
    ASSERT_EQ(pipes.size(), 2u);
    EXPECT_FALSE(pipes[0].isHid);
    EXPECT_TRUE(manager.published.InterfacesAt("sim-9").empty());
    // An empty port name finds nothing, just as an unknown one does.
    EXPECT_TRUE(manager.published.InterfacesAt("").empty());

    // The controller comes back in another mode at the same port. Its path and product id change,
    // so the port is what still leads to it.
    second.Reenumerate(sim::SimMode::Download);
    manager.Scan();
    const std::vector<ListedInterface> bootloader = manager.published.InterfacesAt("sim-2");
    ASSERT_EQ(bootloader.size(), 1u);
    EXPECT_EQ(bootloader[0].productId, 16);
    EXPECT_EQ(bootloader[0].path, second.HidPath(sim::SimMode::Download));
    const std::vector<ListedInterface> untouched = manager.published.InterfacesAt("sim-1");
    ASSERT_EQ(untouched.size(), 1u);
    EXPECT_EQ(untouched[0].path, first.HidPath(sim::SimMode::Normal));
    EXPECT_EQ(untouched[0].serialNumber, "PANEL-0001");
    // The selection is as before: the record added last.
    EXPECT_EQ(State().currentProductId, 16);
}

TEST_F(IdentityTest, PipeDeviceWithoutValuesStaysWithoutTexts) {
    bus.AddController(Instant(), kMaker, sim::SimFlavour::VendorPipe);
    tvCTavikDevMan& manager = Manager();
    manager.Scan();
    EXPECT_EQ(State().currentProductId, 1);
    EXPECT_STREQ(State().manufacturer, "");
    EXPECT_STREQ(State().product, "");
    EXPECT_STREQ(State().version, "");
    stateChanges = 0;
    manager.Scan();
    // Texts that stay empty do not count as a change, so clients are not notified again on each
    // scan.
    EXPECT_EQ(stateChanges, 0);
}

TEST_F(IdentityTest, LongTextsAreCutToTheirFields) {
    sim::SimConfig hid = Instant();
    hid.manufacturer = std::string(100, 'm');
    hid.product = std::string(150, 'p');
    sim::SimController& controller = bus.AddController(hid, kMaker);
    tvCTavikDevMan& manager = Manager();
    manager.Scan();
    // 79 characters and the closing zero. The long texts are cut and keep their zero, so they can
    // still be read as strings.
    EXPECT_EQ(std::string(State().manufacturer), std::string(79, 'm'));
    EXPECT_EQ(std::string(State().product), std::string(119, 'p'));

    sim::SimConfig pipe = Instant();
    pipe.pipeDeviceId = std::string(200, 'd');
    pipe.pipeFirmwareVersion = std::string(100, 'v');
    // Takes the HID controller away first, leaving the pipe as the one device the scan can select.
    controller.Unplug();
    bus.AddController(pipe, kMaker, sim::SimFlavour::VendorPipe);
    manager.Scan();
    ASSERT_EQ(State().currentProductId, 1);
    EXPECT_EQ(std::string(State().product), std::string(119, 'd'));
    EXPECT_EQ(std::string(State().version), std::string(59, 'v'));
}

TEST_F(IdentityTest, IdentityWithoutZeroFromAnotherProcessIsReplacedWithinItsField) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    tvCTavikDevMan& manager = Manager();
    manager.Scan();
    // Another process overwrote the texts, zeros and all.
    std::memset(State().manufacturer, 'x', kManufacturerSize);
    std::memset(State().product, 'y', kProductSize);
    std::memset(State().version, 0, kVersionSize);
    // Nothing changed on the bus, yet this scan writes the three texts again. When the identity is
    // intact a repeated scan leaves the state alone, as the first test checks.
    manager.Scan();
    EXPECT_STREQ(State().manufacturer, controller.Config().manufacturer.c_str());
    EXPECT_STREQ(State().product, controller.Config().product.c_str());
    EXPECT_STREQ(State().version, "R123");
}

struct VersionCase {
    const char* name;
    int32_t kind;
    uint16_t number;
    const char* text;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class FormatVersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(FormatVersionTest, PrefixByKindThenThreeNibbles) {
    char text[kVersionSize];
    FormatVersion(text, sizeof text, GetParam().kind, GetParam().number);
    EXPECT_STREQ(text, GetParam().text);
}

// Each of the low three nibbles is written as a decimal number, so the text can be longer than
// three digits: 0x1ABC drops the 1 and gives 10, 11 and 12, hence R101112. Kind 4 has the prefix
// HS and kind 5 HM; the other kinds tried here, 0, 1 and 3, have R.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatVersionTest,
    testing::Values(VersionCase{"KindThree", 3, 0x0123, "R123"}, VersionCase{"KindFour", 4, 0x0123, "HS123"},
                    VersionCase{"KindFive", 5, 0x0123, "HM123"}, VersionCase{"KindZeroTopNibbleDropped", 0, 0x1ABC, "R101112"},
                    VersionCase{"Zero", 1, 0x0000, "R000"}, VersionCase{"AllFifteen", 4, 0xFFFF, "HS151515"}),
    [](const testing::TestParamInfo<VersionCase>& param) { return std::string(param.param.name); });

TEST(FormatVersionCutTest, SmallBufferKeepsItsZero) {
    // Filled with a visible character so that a missing zero would show. The full text HS123 needs
    // six bytes; in four, three characters and the zero remain.
    char text[4] = {'#', '#', '#', '#'};
    FormatVersion(text, sizeof text, 4, 0x0123);
    EXPECT_STREQ(text, "HS1");
}

}  // namespace
