// A device manager link of the tests' own: a state block and two channels
// under names no other run uses, a process-local device mutex, and the
// manager's own record. The test plays the manager: it publishes the device
// (in its record and in the block), lists interfaces, and writes replies
// into cmdIn; as another process would, it may also write the block and the
// channels alone.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "shell/device_link.h"
#include "shell/settings_file.h"
#include "shell/shell_state.h"
#include "shell/update_control.h"
#include "update/update_outcome.h"
#include "os/event.h"
#include "os/named_mutex.h"
#include "support/oc_hand.h"

// An HID interface the scan lists: its product id, its location and its
// path (empty: one made of the two).
struct ListedAt {
    int32_t productId;
    std::string location;
    std::string path = {};
};

class DeviceLinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string tag = std::to_string(std::random_device{}());
        ASSERT_EQ(OpenNamedBlock(state, "Global\\brimlo-app-test-state-" + tag, kStateBlockSize, false), 1);
        ASSERT_EQ(OpenNamedBlock(cmdOut, "Global\\brimlo-app-test-out-" + tag, kCommandChannelSize, true), 1);
        ASSERT_EQ(OpenNamedBlock(cmdIn, "Global\\brimlo-app-test-in-" + tag, kCommandChannelSize, true), 1);
        mutex.Reset(os::CreateNamedMutex(""));
        DeviceManager =
            DeviceManagerLink{mutex.value, &cmdOut, &cmdIn, static_cast<SharedDeviceState*>(state.view), &published};
        DownloadDevicePath.Clear();
        RequestReportLength = 0;
        SelectedFirmwarePath.Clear();
        SelectedFileLabel.Clear();
        OverallProgress = kProgressIdle;
        UpdateFinished = 0;
        UseInternet = 0;
        UseLocalFile = 1;
        AllowUpdateWork();
        ClearUpdateResult();
        ForgetPendingFirmware();
        // A settings file of this test's own, since tests run side by side.
        settingsFile = (std::filesystem::temp_directory_path() / ("brimlo-app-test-" + tag + ".ini")).string();
        SettingsFilePath.Set(settingsFile);
    }
    void TearDown() override {
        DeviceManager = DeviceManagerLink{};
        std::filesystem::remove(settingsFile);
        SettingsFilePath.Clear();
        ForgetPendingFirmware();
    }

    SharedDeviceState& State() { return *static_cast<SharedDeviceState*>(state.view); }
    CommandChannel& Out() { return *cmdOut.Channel(); }

    // The manager publishes a device: product id and device flags.
    void Publish(int32_t productId, uint32_t flags) {
        published.SetDevice(productId, flags);
        State().currentProductId = productId;
        State().deviceFlags = flags;
    }
    // The manager's scan lists `path` (input report length `length`) as the
    // answer to request 4 (`commandInterface`) or to request 7.
    void ListAnswer(const std::string& path, bool commandInterface, int32_t length = 65) {
        ListedInterface listed;
        listed.path = path;
        listed.isHid = listed.canRead = listed.canWrite = true;
        listed.inputReportLength = listed.outputReportLength = length;
        listed.productId = published.ProductId();
        published.SetInterfaces({listed}, commandInterface ? "" : path, commandInterface ? path : "");
    }
    // The scan lists `listing`; the last one is the current device, the
    // manager's answer to requests 4 and 7, and the path the monitor loop
    // knows.
    void ListCurrentLast(const std::vector<ListedAt>& listing) {
        std::vector<ListedInterface> interfaces;
        for (const ListedAt& at : listing) {
            ListedInterface listed;
            listed.path = at.path;
            if (listed.path.empty()) listed.path = "\\\\?\\hid#" + at.location + "#" + std::to_string(at.productId);
            listed.productId = at.productId;
            listed.isHid = listed.canRead = listed.canWrite = true;
            listed.inputReportLength = listed.outputReportLength = 65;
            listed.location = at.location;
            interfaces.push_back(listed);
        }
        const std::string current = interfaces.empty() ? "" : interfaces.back().path;
        const bool none = listing.empty();
        Publish(none ? 0 : listing.back().productId, none ? 0u : static_cast<uint32_t>(kDeviceFlagHidCurrent));
        published.SetInterfaces(interfaces, current, current);
        DownloadDevicePath.Set(current);
    }
    void Reply(uint16_t code, const std::string& path, uint16_t length = 65) {
        ASSERT_TRUE(WriteReply(*cmdIn.Channel(), code, path, length));
        os::SetEventObject(cmdIn.event);
    }
    void StateChanged() {
        cmdIn.Channel()->code = kNotifyStateChanged;
        os::SetEventObject(cmdIn.event);
    }
    // Records `firmware` for the controller at `location` as the pending
    // update, as the preparation thread does.
    void RecordPending(const std::string& firmware, const std::string& location = "") {
        std::string reason;
        ASSERT_TRUE(WritePendingFirmware(firmware, location, reason)) << reason;
    }

    NamedBlock state, cmdOut, cmdIn;
    PublishedDevice published;
    std::string settingsFile;
    OCHand_CloseHandle mutex{nullptr};
};
