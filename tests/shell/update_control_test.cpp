// The update control's start handler, file choice and preparation thread,
// run on this thread against a manager played by the test: the exact log,
// the progress steps, the button, and Brimlo.ini for each way an update is
// refused.
#include "shell/update_control.h"
#include "firmware/checked_firmware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "shell/settings_file.h"
#include "shell/status_log.h"
#include "update/update_outcome.h"
#include "device_link_fixture.h"
#include "os/thread.h"
#include "recording_device_file.h"
#include "recording_window.h"

namespace {

class UpdateControlTest : public DeviceLinkFixture {
protected:
    void SetUp() override {
        DeviceLinkFixture::SetUp();
        ClearStatus();
        SetMainWindow(&window);
    }
    void TearDown() override {
        SetMainWindow(nullptr);
        DeviceLinkFixture::TearDown();
    }

    RecordingWindow window;
};

TEST_F(UpdateControlTest, CancelledChoiceHandsTheButtonBack) {
    window.Answer("");
    OnUpdateStart(window);
    EXPECT_EQ(TheStatusLog().Text(), " Touchscreen update start.\r\n Select update file.\r\n Cancel openfile dialog.\r\n");
    EXPECT_EQ(window.Progress(), (std::vector<int32_t>{0, 5, 40, 0}));
    EXPECT_TRUE(window.Enabled(kUpdateStartButton));
    EXPECT_FALSE(window.Enabled(kClearButton));
    EXPECT_EQ(SelectedFirmwarePath.Get(), "");
    EXPECT_EQ(SelectedFileLabel.Get(), "");
    EXPECT_EQ(CurrentUpdateOutcome().result, Outcome::NoFile);
}

TEST_F(UpdateControlTest, DeletedSelectionIsOfferedAsTheInitialName) {
    SelectedFirmwarePath.Set("/no/such/folder/old.tfw");
    SelectedFileLabel.Set(" old.tfw");
    window.Answer("");
    OnUpdateStart(window);
    ASSERT_EQ(window.Asked().size(), 1u);
    EXPECT_EQ(window.Asked()[0], "/no/such/folder/old.tfw");
    EXPECT_EQ(SelectedFileLabel.Get(), "");
}

struct Refusal {
    const char* name;
    bool validFile;
    int32_t productId;
    uint32_t flags;
    uint32_t settings;
    const char* log;   // what the preparation thread appends
    bool entryKept;    // Brimlo.ini names the file afterwards
    bool settingsWritable = true;
};

class PreparationRefusal : public UpdateControlTest, public ::testing::WithParamInterface<Refusal> {
protected:
    RecordingDeviceHost device;
};

TEST_P(PreparationRefusal, ReportsAndHandsBack) {
    const Refusal& c = GetParam();
    std::string firmware = std::string(BRIMLO_TEST_DATA) + "/demo-family2.tfw";
    if (!c.validFile) {
        firmware = (std::filesystem::temp_directory_path() / "brimlo-app-damaged.tfw").string();
        std::ofstream(firmware, std::ios::binary) << "not a firmware file";
    }
    SelectedFirmwarePath.Set(firmware);
    Publish(c.productId, c.flags);
    State().settings = c.settings;
    DownloadDevicePath.Set("/no/such/device");
    if (!c.settingsWritable) {
        // A device that would take the request, and a settings file that
        // cannot be written: nothing may reach the device.
        DownloadDevicePath.Set(RecordingDeviceHost::kPath);
        SettingsFilePath.Set("/no/such/folder/Brimlo.ini");
    }
    OverallProgress = kProgressFileChosen;

    EXPECT_EQ(PrepareUpdateThread(nullptr), 0u);
    EXPECT_EQ(TheStatusLog().Text(), c.log);
    EXPECT_TRUE(window.Enabled(kUpdateStartButton));
    EXPECT_EQ(OverallProgress, kProgressIdle);
    EXPECT_EQ(CurrentUpdateOutcome().result, Outcome::Refused);
    EXPECT_TRUE(device.Written().empty());
    EXPECT_EQ(std::filesystem::exists(SettingsFilePath.Get()), c.entryKept);
    if (c.entryKept) {
        ForgetPendingFirmware();
        EXPECT_EQ(ReadPendingFirmware(), firmware);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreparationRefusal,
    ::testing::Values(
        Refusal{"DamagedFile", false, 0x0103, kDeviceFlagHidCurrent, 0, " Fail to check the update file.\r\n", false},
        Refusal{"LedTestHoldsFeature1", true, 0x0103, kDeviceFlagHidCurrent, kSettingFeature1Held,
                " Ready to update file.\r\n The HID LED Test program is being used now.\r\n Please try again after it "
                "is completed.\r\n",
                true},
        Refusal{"LedTestHoldsFeature2", true, 0x0103, kDeviceFlagHidCurrent, kSettingFeature2Held,
                " Ready to update file.\r\n The HID LED Test program is being used now.\r\n Please try again after it "
                "is completed.\r\n",
                true},
        Refusal{"NoController", true, 0, 0, 0, " Ready to update file.\r\n No Touchscreen found.\r\n", true},
        Refusal{"RequestDoesNotOpen", true, 0x0103, kDeviceFlagHidCurrent, 0,
                " Ready to update file.\r\n Touchscreen update is ready.\r\n Fail to update Touchscreen. Please, Retry "
                "again.\r\n",
                true},
        Refusal{"PipeRequestDoesNotOpen", true, kPipeProductId, 0, 0,
                " Ready to update file.\r\n Touchscreen update is ready.\r\n Fail to update Touchscreen. Please, Retry "
                "again.\r\n",
                true},
        Refusal{"SettingsFileCannotBeWritten", true, 0x0103, kDeviceFlagHidCurrent, 0,
                " Ready to update file.\r\n Fail to record the update in the settings file.\r\n", false, false}),
    [](const testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST_F(UpdateControlTest, DownloadModeNotReachedGivesTheButtonBackAndKeepsTheEntry) {
    SelectedFirmwarePath.Set("/fw/a.tfw");
    RecordPending("/fw/a.tfw");
    OverallProgress = kProgressDownloadMode;
    Publish(0x0103, kDeviceFlagHidCurrent);
    EXPECT_EQ(DownloadThread(nullptr), 0u);
    EXPECT_EQ(TheStatusLog().Text(), " No Touchscreen found.\r\n");
    EXPECT_TRUE(window.Enabled(kUpdateStartButton));
    EXPECT_EQ(OverallProgress, kProgressIdle);
    EXPECT_TRUE(std::filesystem::exists(SettingsFilePath.Get()));
}

// A download for the controller at a location opens only a bootloader the
// scan lists there: none or two there fail with a line naming it, whatever
// else the bus holds.
struct LocatedDownload {
    const char* name;
    std::vector<ListedAt> listing;
    const char* log;
};

class LocatedDownloads : public UpdateControlTest, public ::testing::WithParamInterface<LocatedDownload> {};

TEST_P(LocatedDownloads, FailWithoutExactlyOneBootloaderThere) {
    const LocatedDownload& c = GetParam();
    SelectedFirmwarePath.Set("/fw/a.tfw");
    RecordPending("/fw/a.tfw", "hub-2");
    ListCurrentLast(c.listing);
    DownloadLocation.Set("hub-2");
    EXPECT_EQ(DownloadThread(nullptr), 0u);
    EXPECT_EQ(TheStatusLog().Text(), c.log);
    EXPECT_EQ(CurrentUpdateOutcome().result, Outcome::Refused);
    EXPECT_TRUE(window.Enabled(kUpdateStartButton));
    EXPECT_TRUE(std::filesystem::exists(SettingsFilePath.Get()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocatedDownloads,
    ::testing::Values(
        LocatedDownload{"OnlyElsewhere",
                        {{kBootloaderProductId, "hub-1", ""}, {0x0103, "hub-2", ""}},
                        " No Touchscreen in download mode at hub-2.\r\n"},
        LocatedDownload{"TwoThere",
                        {{kBootloaderProductId, "hub-2", "\\\\?\\hid#a"},
                         {kBootloaderProductId, "hub-2", "\\\\?\\hid#b"}},
                        " More than one Touchscreen in download mode at hub-2.\r\n"}),
    [](const testing::TestParamInfo<LocatedDownload>& param) { return std::string(param.param.name); });

// An update cut off at hub-2 left its controller in download mode; the
// current device is a healthy one at hub-1. A new file goes to hub-2, and
// nothing is sent to the current device.
TEST_F(UpdateControlTest, PreparationTakesTheFileToTheControllerWaitingInItsBootloader) {
    RecordingDeviceHost device;
    const std::string firmware = std::string(BRIMLO_TEST_DATA) + "/demo-family2.tfw";
    SelectedFirmwarePath.Set(firmware);
    RecordPending("/fw/old.tfw", "hub-2");
    ListCurrentLast({{kBootloaderProductId, "hub-2", ""}, {0x0103, "hub-1", RecordingDeviceHost::kPath}});
    RequestReportLength = 65;
    EXPECT_EQ(PrepareUpdateThread(nullptr), 1u);
    // The download thread it started finds no device file behind the
    // listed path; stopped, it ends at its next attempt.
    StopUpdateWork();
    while (RunningUpdateThreads() != 0) os::SleepMs(10);
    EXPECT_TRUE(device.Written().empty()) << "the current device was asked for download mode";
    // The entry records the SHA-256 of the bytes that were checked.
    EXPECT_EQ(ReadPendingUpdate(), (PendingUpdate{firmware, "hub-2", ReadCheckedFirmware(firmware)->sha256}));
    EXPECT_EQ(DownloadLocation.Get(), "hub-2");
    EXPECT_EQ(TheStatusLog().Text().rfind(" Ready to update file.\r\n Fail to open the update file.\r\n", 0), 0u)
        << TheStatusLog().Text();
}

// A state change empties the device path for a moment between the enabled
// button and the request (the loop asks for the path again at once): the
// request waits for it instead of failing.
TEST_F(UpdateControlTest, DownloadModeRequestWaitsForThePathAfterAStateChange) {
    RecordingDeviceHost device;
    SelectedFirmwarePath.Set(std::string(BRIMLO_TEST_DATA) + "/demo-family2.tfw");
    Publish(0x0103, kDeviceFlagHidCurrent);
    RequestReportLength = 65;
    std::thread monitor([] {
        os::SleepMs(300);
        DownloadDevicePath.Set(RecordingDeviceHost::kPath);
    });
    EXPECT_EQ(PrepareUpdateThread(nullptr), 1u);
    monitor.join();
    EXPECT_EQ(TheStatusLog().Text(), " Ready to update file.\r\n Touchscreen update is ready.\r\n");
    const auto written = device.Written();
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].size(), 65u);
    EXPECT_EQ(written[0][0], 0x06);
    EXPECT_EQ(written[0][3], 0xA2) << "the download-mode request";
    EXPECT_EQ(written[0][4], 0x01);
}

}  // namespace
