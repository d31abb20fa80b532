// The firmware as it was checked: the job maps its region images from the
// text the check read, so a file changed or removed while the controller
// entered download mode is not what gets flashed; and the check refuses what
// the validation pass refuses, before anything is flashed.
#include "update/checked_firmware.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_host.h"
#include "update/update_history.h"

namespace {

namespace fs = std::filesystem;

class CheckedFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("brimlo-checked-firmware-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        path = (folder / "panel_15_x_R124.tfw").string();
        fs::copy_file(BRIMLO_DEMO_FIRMWARE, path);
    }
    void TearDown() override { fs::remove_all(folder); }
    void Replace(const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }

    fs::path folder;
    std::string path;
};

TEST_F(CheckedFirmwareTest, TheJobFlashesWhatWasCheckedNotTheFileAsItIsLater) {
    CheckedFirmware firmware;
    FirmwareCheck check;
    ASSERT_TRUE(CheckFirmware(path, firmware, check)) << DescribeFirmwareCheck(check);
    EXPECT_EQ(firmware.path, path);
    EXPECT_EQ(firmware.sha256, FileSha256(path));
    EXPECT_EQ(firmware.hexText.rfind(':', 0), 0u) << "the decoded HEX text";
    Replace("replaced while the controller entered download mode");

    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(sim::SimConfig{}, 0x2A5C);
    controller.PlugIn(sim::SimMode::Download);
    sim::SimDeviceHost host(bus);
    DownloadJob job;
    ASSERT_EQ(OpenJob(job, controller.HidPath(sim::SimMode::Download).c_str()), 1);
    ASSERT_TRUE(AttachCheckedFirmware(firmware, job, check));
    EXPECT_STREQ(job.firmwarePath, path.c_str());
    QueryDevice(job);
    ASSERT_EQ(job.state, JobImageReady) << DescribeJobFault(job.fault);
    ProgramDevice(job);
    VerifyDevice(job);
    EXPECT_EQ(job.state, JobVerified) << DescribeJobFault(job.fault);
    CloseJob(job);
}

TEST_F(CheckedFirmwareTest, RefusesWhatTheValidationPassRefuses) {
    const struct {
        const char* name;
        std::string contents;  // empty: no file
        std::string path;      // empty: the fixture's
        FirmwareFault fault;
    } cases[] = {
        {"no file", "", "", FirmwareFault::Missing},
        {"not a firmware file", "plain text", "", FirmwareFault::NotDecodable},
        {"a path no job holds", "", std::string(300, 'p') + ".tfw", FirmwareFault::PathTooLong},
    };
    for (const auto& c : cases) {
        fs::remove(path);
        if (!c.contents.empty()) Replace(c.contents);
        CheckedFirmware firmware{.path = "left over", .hexText = "x", .sha256 = "y"};
        FirmwareCheck check;
        EXPECT_FALSE(CheckFirmware(c.path.empty() ? path : c.path, firmware, check)) << c.name;
        EXPECT_EQ(check.fault, c.fault) << c.name;
        EXPECT_TRUE(firmware.path.empty() && firmware.hexText.empty() && firmware.sha256.empty()) << c.name;
    }
}

}  // namespace
