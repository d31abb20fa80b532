// A device manager link of the tests' own: a state block and two channels
// under names no other run uses, and a process-local device mutex. The test
// plays the manager: it sets the published device and writes replies into
// cmdIn.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "app/device_link.h"
#include "app/shell_state.h"
#include "os/event.h"
#include "os/named_mutex.h"
#include "support/oc_hand.h"

class DeviceLinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string tag = std::to_string(std::random_device{}());
        ASSERT_EQ(OpenNamedBlock(state, "Global\\brimlo-app-test-state-" + tag, kStateBlockSize, false), 1);
        ASSERT_EQ(OpenNamedBlock(cmdOut, "Global\\brimlo-app-test-out-" + tag, kCommandChannelSize, true), 1);
        ASSERT_EQ(OpenNamedBlock(cmdIn, "Global\\brimlo-app-test-in-" + tag, kCommandChannelSize, true), 1);
        mutex.Reset(os::CreateNamedMutex(""));
        DeviceManager = DeviceManagerLink{mutex.value, &cmdOut, &cmdIn, static_cast<SharedDeviceState*>(state.view)};
        DownloadDevicePath[0] = '\0';
        SelectedFirmwarePath[0] = '\0';
        SelectedFileLabel[0] = '\0';
        OverallProgress = kProgressIdle;
        UpdateFinished = 0;
        UseInternet = 0;
        UseLocalFile = 1;
        // A settings file of this test's own, since tests run side by side.
        settingsFile = (std::filesystem::temp_directory_path() / ("brimlo-app-test-" + tag + ".ini")).string();
        CopyShellText(SettingsFilePath, settingsFile.c_str());
    }
    void TearDown() override {
        DeviceManager = DeviceManagerLink{};
        std::filesystem::remove(settingsFile);
        SettingsFilePath[0] = '\0';
    }

    SharedDeviceState& State() { return *static_cast<SharedDeviceState*>(state.view); }
    CommandChannel& Out() { return *cmdOut.Channel(); }

    // The manager publishes a device: product id and device flags.
    void Publish(int32_t productId, uint32_t flags) {
        State().currentProductId = productId;
        State().deviceFlags = flags;
    }
    void Reply(uint16_t code, const std::string& path, uint16_t length = 65) {
        ASSERT_TRUE(WriteReply(*cmdIn.Channel(), code, path, length));
        os::SetEventObject(cmdIn.event);
    }
    void StateChanged() {
        cmdIn.Channel()->code = kNotifyStateChanged;
        os::SetEventObject(cmdIn.event);
    }

    NamedBlock state, cmdOut, cmdIn;
    std::string settingsFile;
    OCHand_CloseHandle mutex{nullptr};
};
