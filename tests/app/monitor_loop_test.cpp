// The monitor loop's rules, one cycle at a time against a manager played by
// the test: what it asks the service, what it takes from the replies, when
// "Update Start" is enabled, when Brimlo.ini goes, and that every entry into
// download mode is acted on exactly once.
#include "app/monitor_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/settings_file.h"
#include "device_link_fixture.h"
#include "recording_window.h"

namespace {

constexpr int32_t kController = 0x0103;
const char* const kCommandPath = "\\\\?\\hid#command";
const char* const kBootPath = "\\\\?\\hid#boot";

int downloadsStarted = 0;
int filesAsked = 0;
const MonitorActions kCounting{[] { ++downloadsStarted; }, [] { ++filesAsked; }};

class MonitorLoopTest : public DeviceLinkFixture {
protected:
    void SetUp() override {
        DeviceLinkFixture::SetUp();
        downloadsStarted = filesAsked = 0;
        SetMainWindow(&window);
    }
    void TearDown() override {
        SetMainWindow(nullptr);
        DeviceLinkFixture::TearDown();
    }
    void Cycle() { MonitorCycle(watches, kCounting); }
    void PendingUpdate(const char* firmware) {
        CopyShellText(SelectedFirmwarePath, firmware);
        ASSERT_TRUE(WritePendingFirmware());
        SelectedFirmwarePath[0] = '\0';
    }
    // The bootloader arrives: the service answers request 7 with its path.
    void BootloaderArrives() {
        Publish(kBootloaderProductId, kDeviceFlagHidCurrent);
        Reply(kRequestGetCurrentDevice, kBootPath);
        Cycle();
    }
    void DeviceLeaves() {
        Publish(0, 0);
        StateChanged();
        Cycle();
    }

    RecordingWindow window;
    MonitorWatches watches;
};

TEST_F(MonitorLoopTest, NoDeviceSendsNothingAndKeepsTheButtonDisabled) {
    Cycle();
    Cycle();
    EXPECT_EQ(Out().code, 0);
    EXPECT_FALSE(window.Enabled(kUpdateStartButton));
    ShowDeviceInfo(window);
    EXPECT_EQ(window.Text(kDeviceInfoText), " No Touchscreen.");
}

TEST_F(MonitorLoopTest, ControllerInNormalModeIsAskedForItsCommandInterface) {
    PendingUpdate("/stale.tfw");
    Publish(kController, kDeviceFlagHidCurrent);
    Cycle();
    EXPECT_EQ(Out().code, kRequestFindProductInterface);
    EXPECT_EQ(Out().paramB, 1);
    EXPECT_FALSE(std::filesystem::exists(SettingsFilePath)) << "a stale Brimlo.ini stays";
    EXPECT_FALSE(window.Enabled(kUpdateStartButton));

    Reply(kRequestFindProductInterface, kCommandPath, 65);
    Cycle();
    EXPECT_STREQ(DownloadDevicePath, kCommandPath);
    EXPECT_EQ(RequestReportLength, 65);
    EXPECT_TRUE(IsAcknowledged(*cmdIn.Channel()));
    EXPECT_TRUE(window.Enabled(kUpdateStartButton));
    Out().code = 0;
    Cycle();
    EXPECT_EQ(Out().code, 0) << "asked again with a path known";
    EXPECT_EQ(downloadsStarted + filesAsked, 0);
}

TEST_F(MonitorLoopTest, PipeControllerDeletesAStaleSettingsFileAndAsksForTheCurrentDevice) {
    PendingUpdate("/stale.tfw");
    Publish(kPipeProductId, 0);
    Cycle();
    EXPECT_EQ(Out().code, kRequestGetCurrentDevice);
    EXPECT_FALSE(std::filesystem::exists(SettingsFilePath));
}

struct ButtonCase {
    const char* name;
    bool pathKnown;
    int32_t progress;
    int32_t useInternet, useLocalFile;
    bool enabled;
};

class UpdateStartButton : public MonitorLoopTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(UpdateStartButton, IsEnabledExactlyWithAPathAnIdleBarAndASource) {
    const ButtonCase& c = GetParam();
    Publish(kController, kDeviceFlagHidCurrent);
    if (c.pathKnown) CopyShellText(DownloadDevicePath, kCommandPath);
    OverallProgress = c.progress;
    UseInternet = c.useInternet;
    UseLocalFile = c.useLocalFile;
    window.EnableControl(kUpdateStartButton, !c.enabled);
    Cycle();
    EXPECT_EQ(window.Enabled(kUpdateStartButton), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateStartButton,
                         ::testing::Values(ButtonCase{"Ready", true, 0, 0, 1, true},
                                           ButtonCase{"InternetSource", true, 0, 1, 0, true},
                                           ButtonCase{"NoPath", false, 0, 0, 1, false},
                                           ButtonCase{"UpdateRunning", true, 60, 0, 1, false},
                                           ButtonCase{"FinishedUpdate", true, 100, 0, 1, false},
                                           ButtonCase{"NoSource", true, 0, 0, 0, false}),
                         [](const testing::TestParamInfo<ButtonCase>& param) { return std::string(param.param.name); });

TEST_F(MonitorLoopTest, EachEntryIntoDownloadModeStartsOneDownload) {
    PendingUpdate("/fw/a.tfw");
    BootloaderArrives();
    EXPECT_EQ(Out().code, kRequestGetCurrentDevice);
    EXPECT_STREQ(DownloadDevicePath, kBootPath);
    EXPECT_EQ(downloadsStarted, 1);
    EXPECT_STREQ(SelectedFirmwarePath, "/fw/a.tfw");

    for (int i = 0; i < 3; ++i) Cycle();
    StateChanged();  // a repeated notice while it stays in download mode
    Cycle();
    Reply(kRequestGetCurrentDevice, kBootPath);
    Cycle();
    EXPECT_EQ(downloadsStarted, 1) << "staying in download mode starts another download";

    DeviceLeaves();
    EXPECT_STREQ(DownloadDevicePath, "");
    BootloaderArrives();
    EXPECT_EQ(downloadsStarted, 2);
    EXPECT_EQ(filesAsked, 0);
}

TEST_F(MonitorLoopTest, DownloadModeWithoutAPendingUpdateAsksForAFile) {
    CopyShellText(SelectedFirmwarePath, "/old/choice.tfw");
    BootloaderArrives();
    EXPECT_EQ(filesAsked, 1);
    EXPECT_EQ(downloadsStarted, 0);
    EXPECT_STREQ(SelectedFirmwarePath, "") << "a missing entry empties the selection";
}

TEST_F(MonitorLoopTest, ControllerSeenInNormalModeMakesTheNextDownloadModeAskForAFile) {
    PendingUpdate("/fw/a.tfw");
    Publish(kController, kDeviceFlagHidCurrent);
    Reply(kRequestFindProductInterface, kCommandPath);
    Cycle();
    DeviceLeaves();
    BootloaderArrives();
    EXPECT_EQ(filesAsked, 1);
    EXPECT_EQ(downloadsStarted, 0);
}

TEST_F(MonitorLoopTest, StateChangedAfterAFinishedUpdateSetsTheBarBackToIdle) {
    CopyShellText(DownloadDevicePath, kBootPath);
    OverallProgress = kProgressSucceeded;
    Publish(kBootloaderProductId, kDeviceFlagHidCurrent);
    StateChanged();
    Cycle();
    EXPECT_EQ(OverallProgress, kProgressSucceeded) << "no update had finished";

    CopyShellText(DownloadDevicePath, kBootPath);
    UpdateFinished = 1;
    DeviceLeaves();
    EXPECT_EQ(OverallProgress, kProgressIdle);
    EXPECT_EQ(UpdateFinished, 0);
}

TEST_F(MonitorLoopTest, ReplyPathLongerThanTheBufferIsIgnored) {
    Publish(kController, kDeviceFlagHidCurrent);
    Reply(kRequestFindProductInterface, std::string(kDevicePathSize, 'p'));
    Cycle();
    EXPECT_STREQ(DownloadDevicePath, "");
    EXPECT_TRUE(IsAcknowledged(*cmdIn.Channel()));
    Reply(kRequestFindProductInterface, std::string(kDevicePathSize - 1, 'p'));
    Cycle();
    EXPECT_EQ(std::strlen(DownloadDevicePath), kDevicePathSize - 1);
}

TEST_F(MonitorLoopTest, DeviceInfoShowsTheIdentityBoundedByItsFields) {
    Publish(kController, kDeviceFlagHidCurrent);
    std::memcpy(State().manufacturer, "Maker", 6);
    std::memcpy(State().product, "Panel", 6);
    std::memcpy(State().version, "R123", 5);
    CopyShellText(SelectedFileLabel, " a.tfw");
    ShowDeviceInfo(window);
    EXPECT_EQ(window.Text(kDeviceInfoText), " Manufacture : Maker\r\n Product : Panel\r\n Version : R123");
    EXPECT_EQ(window.Text(kFileLabel), " a.tfw");

    // Another process left the texts without their zeros.
    std::memset(State().manufacturer, 'M', kManufacturerSize + kProductSize + kVersionSize);
    ShowDeviceInfo(window);
    EXPECT_EQ(window.Text(kDeviceInfoText), " Manufacture : " + std::string(kManufacturerSize, 'M') +
                                                "\r\n Product : " + std::string(kProductSize, 'M') +
                                                "\r\n Version : " + std::string(kVersionSize, 'M'));

    Publish(kBootloaderProductId, kDeviceFlagHidCurrent);
    ShowDeviceInfo(window);
    EXPECT_EQ(window.Text(kDeviceInfoText), " Download mode is activated");
}

}  // namespace
