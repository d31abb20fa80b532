// Firmware backups and read files: the backup's name keeps to one safe file
// name in the folder whatever a controller reports; the output is refused
// before any read where it cannot be written, and is written whole or not
// at all.
#include "update/firmware_backup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

namespace fs = std::filesystem;

// 2026-12-19T03:04:05Z.
std::chrono::system_clock::time_point Moment() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1797649445));
}

TEST(BackupFileNameTest, SerialOrLocationAndTheTimeMakeOneSafeName) {
    struct Case {
        const char* name;
        std::string serial;
        std::string location;
        std::string expected;
    };
    const Case cases[] = {
        {"SerialFirst", "PANEL-0001", "1-4.2", "PANEL-0001-20261219T030405Z.hex"},
        {"LocationWithoutSerial", "", "1-4.2", "1-4.2-20261219T030405Z.hex"},
        {"NeitherGiven", "", "", "controller-20261219T030405Z.hex"},
        // A serial number that would name another folder, or a device's
        // bytes that no file name should hold.
        {"SeparatorsReplaced", "../etc/x", "", "_._etc_x-20261219T030405Z.hex"},
        {"BackslashAndColon", "C:\\tmp", "", "C__tmp-20261219T030405Z.hex"},
        {"BlanksAndHighBytes", "A B\xE9", "", "A_B_-20261219T030405Z.hex"},
        {"LeadingDotNotHidden", ".hidden", "", "_hidden-20261219T030405Z.hex"},
        {"WindowsLocationPath", "", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)", "PCIROOT_0__PCI_1400__USBROOT_0__USB_3_-20261219T030405Z.hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackupFileName(c.serial, c.location, Moment()), c.expected);
    }
}

class FirmwareFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("brimlo-backup-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        firmware.layout.bytesPerAddress = 1;
        firmware.layout.packetDataSize = 58;
        firmware.layout.regionCount = 1;
        firmware.layout.regions[0] = RegionEntry{1, 0x10, 3};
        firmware.memory = {{0xAA, 0xBB, 0xCC}};
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string Contents(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    fs::path folder;
    DeviceFirmware firmware;
    const std::string kText = ":03001000AABBCCBC\r\n:00000001FF\r\n";
};

TEST_F(FirmwareFileTest, OutputThatCannotBeWrittenIsRefusedWhenOpened) {
    fs::create_directory(folder / "taken.hex");
    std::ofstream(folder / "plain") << "x";
    struct Case {
        const char* name;
        fs::path path;
        std::string why;
    };
    const Case cases[] = {
        {"MissingFolder", folder / "nosuch" / "out.hex", "the folder " + (folder / "nosuch").string() + " does not exist"},
        {"FileAsFolder", folder / "plain" / "out.hex", (folder / "plain").string() + " is not a folder"},
        {"FolderAtTheName", folder / "taken.hex", "a folder stands at that name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareHexFile file;
        std::string error;
        EXPECT_FALSE(file.Open(c.path.string(), error));
        EXPECT_EQ(error, c.path.string() + ": " + c.why);
    }
    // A folder at the temporary name: the writer cannot create its file.
    fs::create_directory(folder / "out.hex.part");
    FirmwareHexFile file;
    std::string error;
    EXPECT_FALSE(file.Open((folder / "out.hex").string(), error));
    EXPECT_NE(error.find("out.hex: cannot write the file there: "), std::string::npos) << error;
}

TEST_F(FirmwareFileTest, FileIsWrittenWholeOnCommitAndNotAtAllWithout) {
    const fs::path path = folder / "out.hex";
    std::ofstream(path) << "earlier";
    {
        FirmwareHexFile file;
        std::string error;
        ASSERT_TRUE(file.Open(path.string(), error)) << error;
        EXPECT_TRUE(fs::exists(folder / "out.hex.part"));
    }
    // Dropped before its commit (a read that failed): the earlier file stays.
    EXPECT_EQ(Contents(path), "earlier");
    EXPECT_FALSE(fs::exists(folder / "out.hex.part"));

    FirmwareHexFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path.string(), error)) << error;
    ASSERT_TRUE(file.Commit(firmware, error)) << error;
    EXPECT_EQ(Contents(path), kText);
    EXPECT_FALSE(fs::exists(folder / "out.hex.part"));
}

TEST_F(FirmwareFileTest, BackupGoesIntoItsFolderUnderItsName) {
    std::string error;
    EXPECT_TRUE(CheckBackupFolder(folder.string(), error)) << error;
    EXPECT_TRUE(fs::is_empty(folder));  // the check leaves nothing behind
    std::string path;
    ASSERT_TRUE(WriteFirmwareBackup(folder.string(), "PANEL-7", "sim-1", Moment(), firmware, path, error)) << error;
    EXPECT_EQ(fs::path(path), folder / "PANEL-7-20261219T030405Z.hex");
    EXPECT_EQ(Contents(path), kText);

    std::ofstream(folder / "plain") << "x";
    const std::string missing = (folder / "nosuch").string();
    EXPECT_FALSE(CheckBackupFolder(missing, error));
    EXPECT_EQ(error, "the backup folder " + missing + " does not exist");
    EXPECT_FALSE(CheckBackupFolder((folder / "plain").string(), error));
    EXPECT_EQ(error, "the backup folder " + (folder / "plain").string() + " is not a folder");
    EXPECT_FALSE(WriteFirmwareBackup(missing, "PANEL-7", "", Moment(), firmware, path, error));
    EXPECT_TRUE(path.empty());
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

}  // namespace
