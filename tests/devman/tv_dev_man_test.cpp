// The device manager's life cycle and its requests: a fresh state block gets
// its defaults and one StateChanged; a manager that cannot open its objects
// is not ready and starts nothing; every request code as a client posts it;
// the running threads select a controller and restart on request 5; a new
// listing is announced once it is in place; a stop leaves no scan after its
// StateChanged; the operating-system code table.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "manager_fixture.h"
#include "os/event.h"
#include "os/named_mutex.h"
#include "os/thread.h"
#include "os/wait.h"
#include "support/timeline.h"

namespace {

using devmantest::Eventually;
using devmantest::Instant;
using devmantest::IsSignalled;
using devmantest::kMaker;
using devmantest::Received;

class ManagerLifeTest : public testing::Test, public devmantest::ManagerTest {};

TEST_F(ManagerLifeTest, FreshStateBlockGetsItsDefaultsAndOneStateChanged) {
    tvCTavikDevMan& manager = Manager();
    ASSERT_TRUE(manager.IsReady());
    EXPECT_EQ(manager.stateBlock.createdNew, 1);
    EXPECT_EQ(manager.cmdOut.createdNew, 1);
    EXPECT_EQ(manager.cmdIn.createdNew, 1);
    SharedDeviceState expected;
    WriteDefaultState(expected);
    // The comparison runs over the whole block byte by byte, so padding and reserved space must
    // match the defaults as well as the named fields.
    EXPECT_EQ(std::memcmp(&State(), &expected, sizeof expected), 0);
    EXPECT_EQ(ClientIn().Channel()->code, kNotifyStateChanged);
    EXPECT_TRUE(IsSignalled(ClientIn().event));
}

TEST(ManagerConstructionTest, OperatingSystemCodeIsReadAtConstruction) {
    tvCTavikDevMan manager(ManagerObjectNames::Tagged(devmantest::UniqueName("os").substr(7)));
    ASSERT_TRUE(manager.IsReady());
    // The expected code is queried afresh instead of written as a constant, so the test holds on
    // whatever system it runs.
    EXPECT_EQ(manager.osVersionCode, tvCTavikDevMan::QueryOsVersionCode());
}

// Objects that already exist are opened and not made anew. The state block belongs to all who
// share it and must survive a second manager, while both command channels are zeroed so that no
// old request or reply is taken for a new one.
TEST_F(ManagerLifeTest, SecondManagerInTheProcessKeepsTheStateAndClearsTheChannels) {
    Manager();
    State().settings = 0x1234;
    std::strcpy(State().product, "kept");
    // The pattern makes the later zero check meaningful: the bytes can only be zero if the second
    // manager cleared them.
    std::memset(ClientOut().view, 0x5A, kCommandChannelSize);
    std::memset(ClientIn().view, 0x5A, kCommandChannelSize);
    // The first manager's StateChanged has left this event signalled. Without the reset, the last
    // check could not show that a manager that finds an existing block announces nothing.
    os::ResetEventObject(ClientIn().event);

    tvCTavikDevMan second(names);
    ASSERT_TRUE(second.IsReady());
    EXPECT_EQ(second.stateBlock.createdNew, 0);
    EXPECT_EQ(second.cmdOut.createdNew, 0);
    EXPECT_EQ(second.cmdIn.createdNew, 0);
    EXPECT_EQ(State().settings, 0x1234u);
    EXPECT_STREQ(State().product, "kept");
    const CommandChannel zero{};
    EXPECT_EQ(std::memcmp(ClientOut().view, &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(ClientIn().view, &zero, sizeof zero), 0);
    EXPECT_FALSE(IsSignalled(ClientIn().event));
}

TEST(ManagerConstructionTest, ObjectThatCannotBeOpenedLeavesTheManagerNotReady) {
    ManagerObjectNames names = ManagerObjectNames::Tagged(devmantest::UniqueName("bad").substr(7));
    // Only this one name is bad. The constructor does not throw; it keeps the reason as text, and
    // sharedState stays null although the state block's own name was usable. A caller has to ask
    // IsReady before touching the state.
    names.cmdIn = "Global\\no/such";
    tvCTavikDevMan manager(names);
    EXPECT_FALSE(manager.IsReady());
    EXPECT_NE(manager.ConstructionError().find("no/such"), std::string::npos);
    EXPECT_EQ(manager.sharedState, nullptr);
    EXPECT_EQ(manager.StartManager(), 0);
    EXPECT_EQ(manager.scanner.running, 0);
    EXPECT_EQ(manager.service.running, 0);
}

// Any local process may take the machine-wide device mutex and keep it: a
// manager does not wait for it without bound. (Another thread plays that
// process: a named mutex excludes other threads as it excludes processes.)
TEST(ManagerConstructionTest, DeviceMutexKeptByAnotherHolderIsGivenUpOnInTime) {
    const ManagerObjectNames names = ManagerObjectNames::Tagged(devmantest::UniqueName("held").substr(7));
    OCHand_CloseHandle mutex{nullptr};
    mutex.Reset(os::CreateNamedMutex(names.deviceMutex));
    ASSERT_FALSE(mutex.IsEmpty());
    // This is a plain copy of the handle. Ownership stays with `mutex`, which has to outlive the
    // holder thread and the locks below.
    os::NativeHandle held = mutex.value;
    std::atomic<bool> release{false};
    std::atomic<bool> taken{false};
    std::thread holder([&] {
        os::LockMutex(held, os::kWaitInfinite);
        taken = true;
        while (!release) os::SleepMs(5);
        os::UnlockMutex(held);
    });
    while (!taken) os::SleepMs(1);

    // From here to the join the checks are EXPECT and not ASSERT: a return at this point would
    // destroy a thread that is still joinable, which ends the whole program.
    EXPECT_FALSE(DeviceLock(held, 50).Held());
    tvCTavikDevMan manager(names);
    EXPECT_FALSE(manager.IsReady());
    EXPECT_NE(manager.ConstructionError().find("held by another process"), std::string::npos);
    release = true;
    holder.join();
    // The same 50 ms limit is enough once the holder has let go, so the failures above came from
    // the held mutex and not from a limit that is too short.
    EXPECT_TRUE(DeviceLock(held, 50).Held());
}

class RequestTest : public testing::Test, public devmantest::ManagerTest {
protected:
    // The reply channel as the client finds it after a request.
    struct Seen {
        bool signalled;
        uint16_t code;
        uint16_t value;
        std::string path;
    };
    // The channel is read without the device mutex, which is fine here because no test of this
    // fixture calls StartManager, so no service thread writes at the same time. A path that does
    // not fit the buffer shows up as "(none)".
    Seen Reply() {
        char path[kChannelTextSize];
        const ReplyRead read = ReadReply(*ClientIn().Channel(), path, sizeof path);
        return Seen{IsSignalled(ClientIn().event), read.code, read.value, read.pathFits ? path : "(none)"};
    }
    // Clears the code, the text and the event together, so that an earlier reply or StateChanged
    // cannot pass for the answer to the next request.
    void ClearReplyChannel() {
        std::memset(ClientIn().view, 0, kCommandChannelSize);
        os::ResetEventObject(ClientIn().event);
    }
};

TEST_F(RequestTest, CurrentDeviceWithoutDeviceGivesNoReply) {
    Manager();
    ClearReplyChannel();
    // The marker is written after the clearing. If it is still there afterwards, the request left
    // the reply channel untouched and did not write an empty answer.
    std::strcpy(ClientIn().Channel()->text, "old");
    Request(kRequestGetCurrentDevice);
    // The acknowledgement only says that the request was taken. A client must not conclude from it
    // that a reply is waiting.
    EXPECT_TRUE(IsAcknowledged(*ClientOut().Channel()));
    EXPECT_FALSE(IsSignalled(ClientOut().event));
    const Seen seen = Reply();
    EXPECT_FALSE(seen.signalled);
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.path, "old");
}

TEST_F(RequestTest, CurrentAndInputDeviceAreAnsweredWithPathAndLength) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    Manager().Scan();
    for (uint16_t code : {kRequestGetCurrentDevice, kRequestGetInputDevice}) {
        SCOPED_TRACE(code);
        ClearReplyChannel();
        Request(code);
        const Seen seen = Reply();
        EXPECT_TRUE(seen.signalled);
        // The reply repeats the request's code, by which a client tells it from a StateChanged in
        // the same channel. The value beside the path is the input report length.
        EXPECT_EQ(seen.code, code);
        EXPECT_EQ(seen.path, controller.HidPath(sim::SimMode::Normal));
        EXPECT_EQ(seen.value, 65);
        EXPECT_TRUE(IsAcknowledged(*ClientOut().Channel()));
    }
}

TEST_F(RequestTest, ProductInterfaceRequestFollowsTheInputDevicesProduct) {
    sim::SimController& first = bus.AddController(Instant(), kMaker);
    sim::SimConfig other = Instant();
    other.productId = 0x0104;
    sim::SimController& second = bus.AddController(other, kMaker);
    tvCTavikDevMan& manager = Manager();
    manager.Scan();

    ClearReplyChannel();
    // With 1 as the last argument the 65-byte interface is looked for, and the second controller's
    // is found. It is answered only if its product equals that of the current input device, which
    // is 0x0104 here after the scan.
    Request(kRequestFindProductInterface, 0, 1);
    Seen seen = Reply();
    EXPECT_EQ(seen.code, kRequestFindProductInterface);
    EXPECT_EQ(seen.path, second.HidPath(sim::SimMode::Normal));
    EXPECT_EQ(seen.value, 65);

    // The interface found belongs to another product than the input device.
    manager.currentInputDevice = &manager.deviceTable.records.data[0];
    ASSERT_STREQ(manager.DevicePath(manager.currentInputDevice), first.HidPath(sim::SimMode::Normal).c_str());
    ClearReplyChannel();
    Request(kRequestFindProductInterface, 0, 1);
    seen = Reply();
    EXPECT_FALSE(seen.signalled);
    EXPECT_EQ(seen.code, 0);
    EXPECT_TRUE(IsAcknowledged(*ClientOut().Channel()));
}

TEST_F(RequestTest, TouchInterfaceRequestsFindTheFourteenByteInterface) {
    sim::SimController& command = bus.AddController(Instant(), kMaker);
    sim::SimController& touch = bus.AddController(Instant(), kMaker);
    touch.SetReportLengths(14, 0);
    Manager().Scan();
    // The current device is the 65-byte one, so the answers below cannot simply be the current
    // device handed back.
    ASSERT_STREQ(Manager().DevicePath(Manager().currentDevice), command.HidPath(sim::SimMode::Normal).c_str());

    ClearReplyChannel();
    // With 0 as the last argument the same request looks for the touch interface, known by its
    // input length of 14, instead of the 65-byte one.
    Request(kRequestFindProductInterface, 0, 0);
    Seen seen = Reply();
    EXPECT_EQ(seen.code, kRequestFindProductInterface);
    EXPECT_EQ(seen.path, touch.HidPath(sim::SimMode::Normal));
    EXPECT_EQ(seen.value, 14);

    ClearReplyChannel();
    Request(kRequestFindTouchInterface);
    seen = Reply();
    EXPECT_EQ(seen.code, kRequestFindTouchInterface);
    EXPECT_EQ(seen.path, touch.HidPath(sim::SimMode::Normal));
}

TEST_F(RequestTest, ApplyRequestsAloneAndAlikeForOneAndTwo) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    Manager().Scan();
    for (uint16_t code : {kRequestApply, kRequestApplyToo}) {
        SCOPED_TRACE(code);
        // The controller keeps the reports of both rounds, so each round is checked from where the
        // previous one ended.
        const size_t before = Received(controller).size();
        // The bits are set anew in each round because handling the request clears them.
        State().settings |= kSettingMasterSwitch | kSettingRequestMatrices | kSettingRequestMode |
                            kSettingRequestDefaults;
        Request(code);
        const auto reports = Received(controller);
        // Two reports for the default matrices, two for the block's own and one for the mode make
        // five. The order matters: sent the other way round, the defaults would overwrite the
        // matrices the client asked for.
        ASSERT_EQ(reports.size(), before + 5);
        // Defaults first, then the block's matrices, then the mode byte.
        EXPECT_EQ(reports[before][3], 0xA5);
        EXPECT_EQ(reports[before + 1][3], 0xA6);
        EXPECT_EQ(reports[before + 2][3], 0xA5);
        EXPECT_EQ(reports[before + 3][3], 0xA6);
        EXPECT_EQ(reports[before + 4][3], 0xA4);
        EXPECT_EQ(State().settings & kSettingRequestBits, 0u);
        EXPECT_TRUE(IsAcknowledged(*ClientOut().Channel()));
    }
}

// The request bits go even when there is no controller to serve, so an old request does not wait
// for the next one to arrive. The lasting settings keep their values.
TEST_F(RequestTest, ApplyRequestsWithoutDeviceOnlyClearsTheBits) {
    Manager();
    State().settings = kSettingMasterSwitch | kSettingForceSuits | kSettingRequestMatrices;
    Request(kRequestApply);
    EXPECT_EQ(State().settings, kSettingMasterSwitch | kSettingForceSuits);
}

TEST_F(RequestTest, SwitchFeatureUsesBothArguments) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    Manager().Scan();
    // Opposite argument pairs must give different reports: 1, 1 sends 0x03 in byte 4 and 0, 0
    // sends 0x02, one report for each request and in the order posted.
    Request(kRequestSwitchFeature, 1, 1);
    Request(kRequestSwitchFeature, 0, 0);
    const auto reports = Received(controller);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0][4], 0x03);
    EXPECT_EQ(reports[1][4], 0x02);
}

TEST_F(RequestTest, UnknownCodesAreAcknowledgedAndIgnored) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    Manager().Scan();
    SharedDeviceState before;
    // Copied with memcpy so that padding bytes are carried over too; the memcmp at the end would
    // otherwise compare bytes that an assignment need not copy.
    std::memcpy(&before, &State(), sizeof before);
    for (uint16_t code : {uint16_t{0}, uint16_t{9}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(code);
        ClearReplyChannel();
        Request(code, -1, -1);
        EXPECT_TRUE(IsAcknowledged(*ClientOut().Channel()));
        EXPECT_EQ(Reply().code, 0);
        EXPECT_FALSE(Reply().signalled);
    }
    EXPECT_EQ(std::memcmp(&before, &State(), sizeof before), 0);
    EXPECT_TRUE(Received(controller).empty());
}

TEST_F(ManagerLifeTest, RunningManagerSelectsAndRestartsOnRequestFive) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    tvCTavikDevMan& manager = Manager();
    ASSERT_EQ(manager.StartManager(), 1);
    // The version text is filled in only after a controller has been selected and has told its
    // identity, so waiting for it covers both steps.
    ASSERT_TRUE(Eventually([&] { return !ReadSharedText(State().version).empty(); }));

    // Starting again while running keeps the table and the selection.
    ASSERT_EQ(manager.StartManager(), 1);
    PostRequest(manager.deviceMutex.value, ClientOut(), kRequestGetCurrentDevice, 0, 0);
    // The threads answer in their own time, so the channel word is polled until its low 16 bits
    // hold the request's code.
    ASSERT_TRUE(Eventually(
        [&] { return (ReadChannelWord(*ClientIn().Channel()) & 0xFFFFu) == kRequestGetCurrentDevice; }));
    char path[kChannelTextSize];
    {
        // The service thread writes the reply under the device mutex; a
        // client reads it under the mutex too.
        DeviceLock lock(manager.deviceMutex.value);
        ReadReply(*ClientIn().Channel(), path, sizeof path);
    }
    EXPECT_EQ(std::string(path), controller.HidPath(sim::SimMode::Normal));

    // The counters are zeroed before the request is posted, so that the changes from the first
    // start are not counted as part of the restart.
    stateChanges = 0;
    noDeviceChanges = 0;
    PostRequest(manager.deviceMutex.value, ClientOut(), kRequestRestartScan, 0, 0);
    // The wait accepts three or more changes so that it ends in any case; the exact number is
    // checked afterwards.
    ASSERT_TRUE(Eventually([&] { return noDeviceChanges == 1 && stateChanges >= 3; }));
    // One from the stop, then the new selection and its identity.
    EXPECT_EQ(noDeviceChanges, 1);
    EXPECT_EQ(stateChanges, 3);
    EXPECT_EQ(ReadSharedField(State().currentProductId), 0x0103);
    EXPECT_EQ(manager.scanner.running, 1);
    EXPECT_EQ(manager.service.running, 1);
}

// A scan that changed the table announces its new listing after its
// StateChanged notices, with the listing already in place: a front end
// woken then finds the controller listed. A scan that changed nothing
// announces none.
TEST_F(ManagerLifeTest, NewListingIsAnnouncedOnceInPlace) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    tvCTavikDevMan& manager = Manager();
    struct Announcement {
        size_t listed;     // interfaces published at the announcement
        int stateChanges;  // StateChanged notices sent by then
    };
    std::vector<Announcement> announced;
    manager.listingListener = [&] { announced.push_back({manager.published.Snapshot().interfaces.size(), stateChanges}); };

    manager.Scan();
    const int afterArrival = stateChanges;
    manager.Scan();
    controller.Unplug();
    manager.Scan();
    manager.listingListener = nullptr;

    ASSERT_EQ(announced.size(), 2u) << "one for the arrival, none for the scan that found the same, one for the removal";
    EXPECT_GT(announced[0].listed, 0u);
    EXPECT_EQ(announced[0].stateChanges, afterArrival) << "the listing comes after the arrival's notices";
    EXPECT_EQ(announced[1].listed, 0u);
    EXPECT_EQ(announced[1].stateChanges, stateChanges);
}

// The scans the running scanner began, counted from the stop's StateChanged
// on (the timeline's sink is a plain function).
std::atomic<std::atomic<int>*> noDeviceNotices{nullptr};
std::atomic<int> scansAfterTheStopsNotice{0};

void CountScansAfterTheStopsNotice(TimelineMark mark, uint32_t) {
    if (mark != TimelineMark::ScanBegins) return;
    const std::atomic<int>* notices = noDeviceNotices.load();
    if (notices != nullptr && *notices > 0) ++scansAfterTheStopsNotice;
}

// StopManager asks the scanner to stop before its StateChanged: the scanner,
// whose pause runs out during that notice's unacknowledged wait, does not
// take the mutex afterwards to scan the table that is about to go.
TEST_F(ManagerLifeTest, StopLeavesNoScanAfterItsStateChanged) {
    bus.AddController(Instant(), kMaker);
    tvCTavikDevMan& manager = Manager();
    ASSERT_EQ(manager.StartManager(), 1);
    ASSERT_TRUE(Eventually([&] { return !ReadSharedText(State().version).empty(); }));

    noDeviceChanges = 0;
    scansAfterTheStopsNotice = 0;
    noDeviceNotices = &noDeviceChanges;
    SetTimelineSink(CountScansAfterTheStopsNotice);
    manager.StopManager();
    SetTimelineSink(nullptr);
    noDeviceNotices = nullptr;

    EXPECT_EQ(noDeviceChanges, 1);
    EXPECT_EQ(scansAfterTheStopsNotice, 0);
    EXPECT_EQ(manager.scanner.running, 0);
}

struct OsCase {
    const char* name;
    os::OsVersion version;
    int32_t code;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const OsCase& c, std::ostream* os) { *os << c.name; }

os::OsVersion Windows(uint32_t platform, uint32_t major, uint32_t minor, uint8_t productType = 1, bool r2 = false,
                      bool x64 = false) {
    os::OsVersion version;
    version.source = os::OsVersion::Source::Windows;
    version.platformId = platform;
    version.majorVersion = major;
    version.minorVersion = minor;
    version.productType = productType;
    version.serverR2 = r2;
    version.nativeX64 = x64;
    return version;
}

// A fixed code bypasses the version table and comes out as it went in.
os::OsVersion Fixed(int32_t code) {
    os::OsVersion version;
    version.source = os::OsVersion::Source::Fixed;
    version.fixedCode = code;
    return version;
}

class OsCodeTest : public testing::TestWithParam<OsCase> {};

TEST_P(OsCodeTest, Maps) { EXPECT_EQ(OsVersionCodeFor(GetParam().version), GetParam().code); }

// Version 5.2 needs more than its number: R2 gives 9, product type 1 on x64 gives 7 as for XP, and
// the rest give 8, x64 or not. Versions the table does not know, such as 6.2, 10.0 or 4.20 on
// platform 1, also fall to 7, while a failed query gives 0. The names become part of the test
// names, so they may hold only letters, digits and underscores and must differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, OsCodeTest,
    testing::Values(OsCase{"Windows95", Windows(1, 4, 0), 1}, OsCase{"Windows98", Windows(1, 4, 10), 2},
                    OsCase{"WindowsMe", Windows(1, 4, 90), 3}, OsCase{"Nt351", Windows(2, 3, 51), 4},
                    OsCase{"Nt4", Windows(2, 4, 0), 5}, OsCase{"Windows2000", Windows(2, 5, 0), 6},
                    OsCase{"Xp", Windows(2, 5, 1), 7}, OsCase{"Server2003R2", Windows(2, 5, 2, 3, true), 9},
                    OsCase{"XpX64", Windows(2, 5, 2, 1, false, true), 7},
                    OsCase{"Server2003", Windows(2, 5, 2, 3, false, true), 8},
                    OsCase{"Server2003Basic", Windows(2, 5, 2, 0), 8}, OsCase{"Vista", Windows(2, 6, 0), 11},
                    OsCase{"Seven", Windows(2, 6, 1), 13}, OsCase{"Eight", Windows(2, 6, 2), 7},
                    OsCase{"Ten", Windows(2, 10, 0), 7}, OsCase{"Unknown9x", Windows(1, 4, 20), 7},
                    OsCase{"QueryFailed", os::OsVersion{}, 0}, OsCase{"FixedCode", Fixed(11), 11}),
    [](const testing::TestParamInfo<OsCase>& param) { return std::string(param.param.name); });

}  // namespace
