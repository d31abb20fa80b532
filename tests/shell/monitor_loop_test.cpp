// The monitor loop's rules, one cycle at a time against a manager played by
// the test: what it asks the service, what it takes from the replies (and
// what it refuses to take from another process), when "Update Start" is
// enabled, when Brimlo.ini goes, and that every entry into download mode is
// acted on exactly once.
#include "shell/monitor_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "shell/settings_file.h"
#include "shell/status_log.h"
#include "device_link_fixture.h"
#include "os/wait.h"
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
    // A controller in normal mode arrives; the loop asks for its command
    // interface and the service answers.
    void ControllerArrives() {
        Publish(kController, kDeviceFlagHidCurrent);
        ListAnswer(kCommandPath, true);
        Cycle();
        Reply(kRequestFindProductInterface, kCommandPath);
        Cycle();
    }
    // The bootloader arrives: the loop asks for the current device and the
    // service answers request 7 with its path.
    void BootloaderArrives() {
        Publish(kBootloaderProductId, kDeviceFlagHidCurrent);
        ListAnswer(kBootPath, false);
        Cycle();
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
    RecordPending("/stale.tfw");
    Publish(kController, kDeviceFlagHidCurrent);
    ListAnswer(kCommandPath, true, 65);
    Cycle();
    EXPECT_EQ(Out().code, kRequestFindProductInterface);
    EXPECT_EQ(Out().paramB, 1);
    EXPECT_FALSE(std::filesystem::exists(SettingsFilePath.Get())) << "a stale Brimlo.ini stays";
    EXPECT_FALSE(window.Enabled(kUpdateStartButton));

    // The length comes from the manager's own listing, not from the reply.
    Reply(kRequestFindProductInterface, kCommandPath, 99);
    Cycle();
    EXPECT_EQ(DownloadDevicePath.Get(), kCommandPath);
    EXPECT_EQ(RequestReportLength, 65);
    EXPECT_TRUE(IsAcknowledged(*cmdIn.Channel()));
    EXPECT_TRUE(window.Enabled(kUpdateStartButton));
    Out().code = 0;
    Cycle();
    EXPECT_EQ(Out().code, 0) << "asked again with a path known";
    EXPECT_EQ(downloadsStarted + filesAsked, 0);
}

TEST_F(MonitorLoopTest, PipeControllerDeletesAStaleSettingsFileAndAsksForTheCurrentDevice) {
    RecordPending("/stale.tfw");
    Publish(kPipeProductId, 0);
    Cycle();
    EXPECT_EQ(Out().code, kRequestGetCurrentDevice);
    EXPECT_FALSE(std::filesystem::exists(SettingsFilePath.Get()));
}

// cmdIn is writable by every process: a reply is taken only when this loop
// asked for that code, and the path it gives is the manager's own answer,
// whatever the reply names.
struct ForeignReply {
    const char* name;
    bool asked;          // the loop has a request 4 outstanding; else it knows its path already
    uint16_t code;
    const char* path;
    bool taken;          // the loop takes the reply (and so the manager's answer)
    bool logged;         // the status log tells of it
};

class ForeignReplies : public MonitorLoopTest, public ::testing::WithParamInterface<ForeignReply> {};

TEST_P(ForeignReplies, AreIgnored) {
    const ForeignReply& c = GetParam();
    ClearStatus();
    if (c.asked) {
        Publish(kController, kDeviceFlagHidCurrent);
        ListAnswer(kCommandPath, true);
        Cycle();
        ASSERT_EQ(Out().code, kRequestFindProductInterface);
    } else {
        ControllerArrives();
        ASSERT_EQ(DownloadDevicePath.Get(), kCommandPath);
    }
    Reply(c.code, c.path, 99);
    Cycle();
    EXPECT_EQ(DownloadDevicePath.Get(), c.taken || !c.asked ? kCommandPath : "") << "a reply chose the device file";
    EXPECT_EQ(RequestReportLength, c.taken || !c.asked ? 65 : 0);
    EXPECT_TRUE(IsAcknowledged(*cmdIn.Channel()));
    EXPECT_EQ(TheStatusLog().Text().find("Ignored a reply") != std::string::npos, c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignReplies,
    ::testing::Values(ForeignReply{"AnotherFile", true, kRequestFindProductInterface, "/etc/passwd", true, true},
                      ForeignReply{"AnotherCode", true, kRequestGetCurrentDevice, kCommandPath, false, false},
                      ForeignReply{"AnotherCodeAndFile", true, kRequestGetCurrentDevice, "/etc/passwd", false, true},
                      ForeignReply{"NothingAskedFor", false, kRequestFindProductInterface, "/etc/passwd", false, true}),
    [](const testing::TestParamInfo<ForeignReply>& param) { return std::string(param.param.name); });

TEST_F(MonitorLoopTest, ForeignRepliesAreLoggedOnce) {
    ClearStatus();
    Publish(kController, kDeviceFlagHidCurrent);
    ListAnswer(kCommandPath, true);
    for (int i = 0; i < 3; ++i) {
        Cycle();
        Reply(kRequestFindProductInterface, "/tmp/planted");
        Cycle();
        EXPECT_EQ(DownloadDevicePath.Get(), kCommandPath);
        StateChanged();
        Cycle();
    }
    EXPECT_EQ(TheStatusLog().Text(), kStatusForeignReply);
}

TEST_F(MonitorLoopTest, ReplyWhileTheManagerWouldNotAnswerGivesNoPath) {
    Publish(kController, kDeviceFlagHidCurrent);
    ListAnswer(kCommandPath, false);  // the manager answers request 7 only
    Cycle();
    ASSERT_EQ(Out().code, kRequestFindProductInterface);
    Reply(kRequestFindProductInterface, kCommandPath);
    Cycle();
    EXPECT_EQ(DownloadDevicePath.Get(), "");
}

// The shared block tells what another process wrote; only the manager's own
// record decides.
TEST_F(MonitorLoopTest, StateWrittenIntoTheBlockByAnotherProcessDecidesNothing) {
    RecordPending("/fw/a.tfw");
    BootloaderArrives();
    ASSERT_EQ(downloadsStarted, 1);
    // Another process publishes a controller in normal mode: the pending
    // update is not taken for stale.
    State().currentProductId = kController;
    State().deviceFlags = kDeviceFlagHidCurrent;
    for (int i = 0; i < 3; ++i) Cycle();
    EXPECT_TRUE(std::filesystem::exists(SettingsFilePath.Get()));
    EXPECT_EQ(ReadPendingFirmware(), "/fw/a.tfw");

    // And one that publishes download mode starts nothing.
    DeviceLeaves();
    State().currentProductId = kBootloaderProductId;
    State().deviceFlags = kDeviceFlagHidCurrent;
    for (int i = 0; i < 3; ++i) Cycle();
    EXPECT_EQ(downloadsStarted, 1);
    EXPECT_EQ(Out().code, kRequestGetCurrentDevice) << "unchanged since the last request";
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
    ListAnswer(kCommandPath, true);
    if (c.pathKnown) DownloadDevicePath.Set(kCommandPath);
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
    RecordPending("/fw/a.tfw");
    BootloaderArrives();
    EXPECT_EQ(Out().code, kRequestGetCurrentDevice);
    EXPECT_EQ(DownloadDevicePath.Get(), kBootPath);
    EXPECT_EQ(downloadsStarted, 1);
    EXPECT_EQ(SelectedFirmwarePath.Get(), "/fw/a.tfw");

    for (int i = 0; i < 3; ++i) Cycle();
    StateChanged();  // a repeated notice while it stays in download mode
    Cycle();
    Reply(kRequestGetCurrentDevice, kBootPath);
    Cycle();
    EXPECT_EQ(downloadsStarted, 1) << "staying in download mode starts another download";

    DeviceLeaves();
    EXPECT_EQ(DownloadDevicePath.Get(), "");
    BootloaderArrives();
    EXPECT_EQ(downloadsStarted, 2);
    EXPECT_EQ(filesAsked, 0);
}

TEST_F(MonitorLoopTest, DownloadModeWithoutAPendingUpdateAsksForAFile) {
    SelectedFirmwarePath.Set("/old/choice.tfw");
    BootloaderArrives();
    EXPECT_EQ(filesAsked, 1);
    EXPECT_EQ(downloadsStarted, 0);
    EXPECT_EQ(SelectedFirmwarePath.Get(), "") << "a missing entry empties the selection";
}

TEST_F(MonitorLoopTest, ControllerSeenInNormalModeMakesTheNextDownloadModeAskForAFile) {
    RecordPending("/fw/a.tfw");
    ControllerArrives();
    DeviceLeaves();
    BootloaderArrives();
    EXPECT_EQ(filesAsked, 1);
    EXPECT_EQ(downloadsStarted, 0);
}

// Within one process the entry this process wrote decides, not what the
// file says meanwhile (a file another user left, one that cannot be
// rewritten).
TEST_F(MonitorLoopTest, DownloadModeTakesTheEntryThisProcessRecorded) {
    RecordPending("/fw/new.tfw");
    std::ofstream(SettingsFilePath.Get(), std::ios::trunc) << "[Brimlo]\nTfw=/fw/old.tfw\n";
    BootloaderArrives();
    EXPECT_EQ(downloadsStarted, 1);
    EXPECT_EQ(SelectedFirmwarePath.Get(), "/fw/new.tfw");
}

// Two controllers of one model, and an entry for the one at hub-2: only
// what happens at hub-2 decides, whichever controller is current.
struct LocatedCase {
    const char* name;
    // What the scans list, one listing a cycle; the last interface of each
    // is the current device, whose path the loop knows.
    std::vector<std::vector<ListedAt>> listings;
    bool entryKept;
    int downloads;  // started at hub-2
};

class LocatedEntry : public MonitorLoopTest, public ::testing::WithParamInterface<LocatedCase> {};

TEST_P(LocatedEntry, FollowsItsOwnController) {
    const LocatedCase& c = GetParam();
    RecordPending("/fw/a.tfw", "hub-2");
    for (const auto& listing : c.listings) {
        ListCurrentLast(listing);
        Cycle();
    }
    EXPECT_EQ(std::filesystem::exists(SettingsFilePath.Get()), c.entryKept);
    EXPECT_EQ(downloadsStarted, c.downloads);
    EXPECT_EQ(filesAsked, 0);
    if (c.downloads != 0) {
        EXPECT_EQ(DownloadLocation.Get(), "hub-2");
        EXPECT_EQ(SelectedFirmwarePath.Get(), "/fw/a.tfw");
    }
}

constexpr int32_t kBoot = kBootloaderProductId;
INSTANTIATE_TEST_SUITE_P(
    Cases, LocatedEntry,
    ::testing::Values(
        LocatedCase{"OtherControllerInNormalModeKeepsIt", {{{kController, "hub-1"}}}, true, 0},
        LocatedCase{"OtherControllerReturningKeepsIt", {{{kBoot, "hub-2"}, {kBoot, "hub-1"}}, {{kBoot, "hub-2"}},
            {{kBoot, "hub-2"}, {kController, "hub-1"}}}, true, 1},
        LocatedCase{"ItsControllerInNormalModeMakesItStale", {{{kController, "hub-1"}, {kController, "hub-2"}}},
                    false, 0},
        LocatedCase{"ItsControllerBackAfterADownloadMakesItStale",
                    {{{kController, "hub-1"}, {kBoot, "hub-2"}}, {{kController, "hub-1"}},
                     {{kController, "hub-1"}, {kController, "hub-2"}}},
                    false, 1},
        LocatedCase{"ItsBootloaderBesideTheCurrentControllerIsTakenUp", {{{kBoot, "hub-2"}, {kController, "hub-1"}}},
                    true, 1},
        LocatedCase{"ItsBootloaderStayingOnTheBusIsTakenUpOnce",
                    {{{kBoot, "hub-2"}}, {{kBoot, "hub-2"}}, {{kController, "hub-1"}, {kBoot, "hub-2"}}}, true, 1},
        LocatedCase{"BootloaderElsewhereIsLeftAlone", {{{kBoot, "hub-1"}}}, true, 0}),
    [](const testing::TestParamInfo<LocatedCase>& param) { return std::string(param.param.name); });

TEST_F(MonitorLoopTest, StateChangedAfterAFinishedUpdateSetsTheBarBackToIdle) {
    OverallProgress = kProgressSucceeded;
    BootloaderArrives();
    StateChanged();
    Cycle();
    EXPECT_EQ(OverallProgress, kProgressSucceeded) << "no update had finished";

    DownloadDevicePath.Set(kBootPath);
    UpdateFinished = 1;
    DeviceLeaves();
    EXPECT_EQ(OverallProgress, kProgressIdle);
    EXPECT_EQ(UpdateFinished, 0);
}

// Another process overwrote cmdIn before the StateChanged was read: the
// loop still lets go of a path the manager no longer gives.
TEST_F(MonitorLoopTest, LostStateChangedDoesNotKeepAPathThatWentAway) {
    BootloaderArrives();
    ASSERT_EQ(DownloadDevicePath.Get(), kBootPath);
    UpdateFinished = 1;
    OverallProgress = kProgressSucceeded;
    Publish(0, 0);
    published.Forget();
    Cycle();
    EXPECT_EQ(DownloadDevicePath.Get(), "");
    EXPECT_EQ(OverallProgress, kProgressIdle);

    // And a controller back in normal mode is not sent to a stale path.
    DownloadDevicePath.Set(kBootPath);
    Publish(kController, kDeviceFlagHidCurrent);
    ListAnswer(kCommandPath, true);
    Cycle();
    EXPECT_EQ(DownloadDevicePath.Get(), "");
}

// One poll on the thread of a monitor worker, with or without a stop request
// already made; the worker's thread then ends.
struct PollOnWorker {
    MonitorWatches* watches;
    bool stop;
    bool result = false;

    static int32_t Run(WorkerThread& holder, void* context) {
        auto* self = static_cast<PollOnWorker*>(context);
        if (self->stop) os::SetEventObject(holder.stopEvent.value);
        self->result = PollCommandChannel(*self->watches, &holder);
        return 0;
    }
};

// A stop of the monitor thread ends its wait for a message at once and
// leaves the message for the next reader; without one the message is taken.
TEST_F(MonitorLoopTest, StopOfTheMonitorEndsThePollBeforeItReads) {
    for (const bool stop : {true, false}) {
        BootloaderArrives();
        ASSERT_EQ(DownloadDevicePath.Get(), kBootPath);
        // As the manager sends it: acknowledged cleared, the event set.
        WriteChannelCode(*cmdIn.Channel(), kNotifyStateChanged);
        BeginSignal(cmdIn);
        PollOnWorker poll{&watches, stop};
        WorkerThread monitor;
        ASSERT_EQ(monitor.Start(&PollOnWorker::Run, &poll), 1);
        os::NativeHandle thread = monitor.thread.value;
        ASSERT_EQ(os::WaitForAnyHandle(&thread, 1, 10000), os::WaitResult::Signalled(0));
        EXPECT_EQ(poll.result, !stop) << (stop ? "stop" : "no stop");
        EXPECT_EQ(DownloadDevicePath.Get(), stop ? kBootPath : "") << (stop ? "stop" : "no stop");
        EXPECT_EQ(IsAcknowledged(*cmdIn.Channel()), !stop) << (stop ? "stop" : "no stop");
    }
}

TEST_F(MonitorLoopTest, ReplyPathLongerThanTheBufferIsIgnored) {
    Publish(kController, kDeviceFlagHidCurrent);
    const std::string longest(kDevicePathSize - 1, 'p');
    ListAnswer(longest + "p", true);
    Cycle();
    Reply(kRequestFindProductInterface, longest + "p");
    Cycle();
    EXPECT_EQ(DownloadDevicePath.Get(), "");
    EXPECT_TRUE(IsAcknowledged(*cmdIn.Channel()));
    ListAnswer(longest, true);
    Reply(kRequestFindProductInterface, longest);
    Cycle();
    EXPECT_EQ(DownloadDevicePath.Get(), longest);
}

// The dialog refreshes its texts once a second; the button that the loop
// enables must not stand beside the text of no controller, or of the
// controller's empty identity, until then.
TEST_F(MonitorLoopTest, EnablingUpdateStartShowsTheControllersIdentity) {
    window.SetControlText(kDeviceInfoText, " No Touchscreen.");
    std::memcpy(State().manufacturer, "Maker", 6);
    std::memcpy(State().product, "Panel", 6);
    std::memcpy(State().version, "R123", 5);
    SelectedFileLabel.Set(" a.tfw");
    ControllerArrives();
    ASSERT_TRUE(window.Enabled(kUpdateStartButton));
    EXPECT_EQ(window.Text(kDeviceInfoText), " Manufacture : Maker\r\n Product : Panel\r\n Version : R123");
    // The file label is the dialog's refresh's alone.
    EXPECT_EQ(window.Text(kFileLabel), "");
}

TEST_F(MonitorLoopTest, DeviceInfoShowsTheIdentityBoundedByItsFields) {
    Publish(kController, kDeviceFlagHidCurrent);
    std::memcpy(State().manufacturer, "Maker", 6);
    std::memcpy(State().product, "Panel", 6);
    std::memcpy(State().version, "R123", 5);
    SelectedFileLabel.Set(" a.tfw");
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
