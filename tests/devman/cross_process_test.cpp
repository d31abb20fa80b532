// The device manager as other processes see it: a second process's manager
// opens the existing objects without disturbing the state or posting
// anything; requests from another process are answered (or not) as a client
// there sees it; a process killed in the middle of a scan, holding the
// device mutex, does not stop this manager's scans.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "child_exit.h"
#include "manager_fixture.h"
#include "os/event.h"
#include "os/process.h"
#include "os/wait.h"

namespace {

using devmantest::Eventually;
using devmantest::Instant;
using devmantest::IsSignalled;
using devmantest::kMaker;
using devmantest::RunChild;

class CrossProcessTest : public testing::Test, public devmantest::ManagerTest {
protected:
    std::string Tag() const { return names.cmdIn.substr(std::strlen(kCmdInName)); }

    // Starts the manager's threads and waits until the controller (if any)
    // is published with its identity.
    void Run(bool withDevice) {
        ASSERT_EQ(Manager().StartManager(), 1);
        if (withDevice) {
            ASSERT_TRUE(Eventually([&] { return !ReadSharedText(State().version).empty(); }));
        }
    }
};

TEST_F(CrossProcessTest, SecondProcessOpensTheObjectsAndKeepsTheState) {
    Run(false);
    WriteSharedField(State().settings, 0x0123u);
    WriteSharedText(State().manufacturer, "kept");
    {
        DeviceLock lock(Manager().deviceMutex.value);
        std::memset(ClientIn().view, 0x5A, kCommandChannelSize);
        std::memset(ClientOut().Channel()->text, 0x5A, kChannelTextSize);
        os::ResetEventObject(ClientIn().event);
    }

    EXPECT_EQ(RunChild({"second-manager", Tag()}), devmantest::kChildOk);

    EXPECT_EQ(ReadSharedField(State().settings), 0x0123u);
    EXPECT_EQ(ReadSharedText(State().manufacturer), "kept");
    const CommandChannel zero{};
    EXPECT_EQ(std::memcmp(ClientIn().view, &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(ClientOut().view, &zero, sizeof zero), 0);
    EXPECT_FALSE(IsSignalled(ClientIn().event));
}

TEST_F(CrossProcessTest, RequestsFromAnotherProcess) {
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    Run(true);
    const std::string path = controller.HidPath(sim::SimMode::Normal);
    EXPECT_EQ(RunChild({"request", Tag(), "7", "0", "0", path, "65"}), devmantest::kChildOk);
    EXPECT_EQ(RunChild({"request", Tag(), "8", "0", "0", path, "65"}), devmantest::kChildOk);
    EXPECT_EQ(RunChild({"request", Tag(), "4", "0", "1", path, "65"}), devmantest::kChildOk);
    // No 14-byte touch interface on this controller: no reply.
    EXPECT_EQ(RunChild({"request", Tag(), "4", "0", "0"}), devmantest::kChildTimedOut);
}

TEST_F(CrossProcessTest, CurrentDeviceRequestWithoutDeviceLeavesTheReplyChannelAlone) {
    Run(false);
    {
        DeviceLock lock(Manager().deviceMutex.value);
        std::strcpy(ClientIn().Channel()->text, "before");
        ClientIn().Channel()->code = 0;
    }
    SharedDeviceState stateBefore;
    std::memcpy(&stateBefore, &State(), sizeof stateBefore);
    EXPECT_EQ(RunChild({"request", Tag(), "7", "0", "0"}), devmantest::kChildTimedOut);
    EXPECT_STREQ(ClientIn().Channel()->text, "before");
    EXPECT_EQ(ClientIn().Channel()->code, 0);
    EXPECT_TRUE(IsAcknowledged(*ClientOut().Channel()));
    EXPECT_EQ(std::memcmp(&stateBefore, &State(), sizeof stateBefore), 0);
}

TEST_F(CrossProcessTest, RestartFromAnotherProcessSelectsTheDeviceAgain) {
    bus.AddController(Instant(), kMaker);
    Run(true);
    stateChanges = 0;
    noDeviceChanges = 0;
    // Request 5 gives no reply; the child only posts it.
    EXPECT_EQ(RunChild({"request", Tag(), "5", "0", "0"}), devmantest::kChildTimedOut);
    ASSERT_TRUE(Eventually([&] { return noDeviceChanges == 1 && stateChanges >= 3; }));
    EXPECT_EQ(ReadSharedField(State().currentProductId), 0x0103);
}

TEST_F(CrossProcessTest, ProcessKilledInTheMiddleOfAScanDoesNotStopTheOthers) {
    Run(false);
    const std::string readyName = devmantest::UniqueName("ready");
    const os::NativeHandle ready = os::CreateNamedEvent(readyName, true, false);
    ASSERT_NE(ready, nullptr);
    const os::NativeHandle child = devmantest::StartChild({"hold-in-scan", Tag(), readyName});
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(os::WaitForAnyHandle(&ready, 1, 20000), os::WaitResult::Signalled(0));

    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    os::KillProcess(child);
    int exitCode = 0;
    os::WaitForProcess(child, 20000, exitCode);
    os::CloseNativeHandle(child);
    os::CloseNativeHandle(ready);

    EXPECT_TRUE(Eventually([&] { return ReadSharedField(State().currentProductId) == 0x0103; }));
    EXPECT_EQ(RunChild({"request", Tag(), "7", "0", "0", controller.HidPath(sim::SimMode::Normal), "65"}),
              devmantest::kChildOk);
}

}  // namespace
