// The settings file: its place, its entry (written so that it reads back
// whole, and refused when it does not), its deletion, and this process's
// memory of what it recorded.
#include "shell/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "shell/shell_state.h"

namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("brimlo-settings-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        SettingsFilePath.Set((folder / kSettingsFileName).string());
        ForgetPendingFirmware();
    }
    void TearDown() override {
        ForgetPendingFirmware();
        SettingsFilePath.Clear();
        fs::remove_all(folder);
    }
    // What an earlier process left in the file.
    void LeaveInFile(const std::string& text) { std::ofstream(folder / kSettingsFileName, std::ios::trunc) << text; }

    fs::path folder;
    std::string reason;
};

TEST(SettingsFilePlace, IsBuiltForThisProgram) {
    ASSERT_TRUE(BuildSettingsFilePath());
    EXPECT_EQ(fs::path(SettingsFilePath.Get()).filename().string(), kSettingsFileName);
}

TEST_F(SettingsFileTest, EntryRoundTripsAndDeletionEmptiesIt) {
    EXPECT_EQ(ReadPendingFirmware(), "");
    ASSERT_TRUE(WritePendingFirmware("/some/folder/fw 1.tfw", "", reason)) << reason;
    EXPECT_TRUE(fs::exists(SettingsFilePath.Get()));
    EXPECT_EQ(ReadPendingFirmware(), "/some/folder/fw 1.tfw");
    ForgetPendingFirmware();
    EXPECT_EQ(ReadPendingFirmware(), "/some/folder/fw 1.tfw") << "a later process reads it from the file";

    EXPECT_TRUE(DeleteSettingsFile(reason)) << reason;
    EXPECT_FALSE(fs::exists(SettingsFilePath.Get()));
    EXPECT_EQ(ReadPendingFirmware(), "");
    EXPECT_TRUE(DeleteSettingsFile(reason)) << "a missing file is not an error";
}

// A value is read with its outer blanks trimmed and one pair of matching
// quotes taken off: such paths are written quoted and read back whole.
TEST_F(SettingsFileTest, PathsWithBlanksOrQuotesAtTheirEndsReadBackWhole) {
    for (const std::string path : {"/fw/a.tfw ", " /fw/a.tfw", "/fw/\ta.tfw\t", "\"/fw/a.tfw\"", "'/fw/a.tfw'",
                                   "/fw/\"a\".tfw", "/fw/a b.tfw"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(WritePendingFirmware(path, "", reason)) << reason;
        ForgetPendingFirmware();
        EXPECT_EQ(ReadPendingFirmware(), path);
    }
}

TEST_F(SettingsFileTest, EntryThatCannotBeWrittenIsRefusedAndTheOldOneNotTaken) {
    LeaveInFile("[Brimlo]\nTfw=/fw/old.tfw\n");
    // A folder stands where the file should go: it can be neither written
    // nor read.
    SettingsFilePath.Set((folder / "taken").string());
    fs::create_directories(folder / "taken" / "inside");
    EXPECT_FALSE(WritePendingFirmware("/fw/new.tfw", "", reason));
    EXPECT_NE(reason, "");
    EXPECT_FALSE(DeleteSettingsFile(reason));
    EXPECT_EQ(ReadPendingFirmware(), "") << "this process deleted its entry, whatever the file holds";

    SettingsFilePath.Set((folder / "no" / "such" / kSettingsFileName).string());
    EXPECT_FALSE(WritePendingFirmware("/fw/new.tfw", "", reason));
}

// The file says what an earlier process recorded; once this process has
// written or deleted the entry, its own memory decides.
TEST_F(SettingsFileTest, ThisProcessesOwnEntryDecides) {
    LeaveInFile("[Brimlo]\nTfw=/fw/old.tfw\n");
    EXPECT_EQ(ReadPendingFirmware(), "/fw/old.tfw");
    ASSERT_TRUE(WritePendingFirmware("/fw/new.tfw", "", reason)) << reason;
    LeaveInFile("[Brimlo]\nTfw=/fw/planted.tfw\n");
    EXPECT_EQ(ReadPendingFirmware(), "/fw/new.tfw");
    ASSERT_TRUE(DeleteSettingsFile(reason));
    LeaveInFile("[Brimlo]\nTfw=/fw/planted.tfw\n");
    EXPECT_EQ(ReadPendingFirmware(), "");
}

// A new entry replaces the old one whole: an old location never stays
// beside a new firmware file, in this process or the next.
TEST_F(SettingsFileTest, EntryKeepsItsLocationAndANewEntryReplacesBothKeys) {
    LeaveInFile("[Brimlo]\nTfw=/fw/old.tfw\nLocation=hub-1.1\n");
    EXPECT_EQ(ReadPendingUpdate(), (PendingUpdate{"/fw/old.tfw", "hub-1.1", ""}));
    ASSERT_TRUE(WritePendingFirmware("/fw/new.tfw", "", reason)) << reason;
    ForgetPendingFirmware();
    EXPECT_EQ(ReadPendingUpdate(), (PendingUpdate{"/fw/new.tfw", "", ""}));
    ASSERT_TRUE(WritePendingFirmware("/fw/other.tfw", "hub-1.2", reason)) << reason;
    EXPECT_EQ(ReadPendingUpdate(), (PendingUpdate{"/fw/other.tfw", "hub-1.2", ""}));
    ForgetPendingFirmware();
    EXPECT_EQ(ReadPendingUpdate(), (PendingUpdate{"/fw/other.tfw", "hub-1.2", ""}));
}

// A newly named file takes the old firmware's place, not its controller's.
TEST_F(SettingsFileTest, DroppedFirmwareLeavesTheLocationOrNoFile) {
    LeaveInFile("[Brimlo]\nTfw=/fw/old.tfw\nLocation=hub-1.1\n");
    ASSERT_TRUE(DropPendingFirmware(reason)) << reason;
    EXPECT_EQ(ReadPendingUpdate(), (PendingUpdate{"", "hub-1.1", ""}));
    ForgetPendingFirmware();
    EXPECT_EQ(ReadPendingUpdate(), (PendingUpdate{"", "hub-1.1", ""})) << "the next process finds the location alone";

    LeaveInFile("[Brimlo]\nTfw=/fw/old.tfw\n");
    ForgetPendingFirmware();
    ASSERT_TRUE(DropPendingFirmware(reason)) << reason;
    EXPECT_FALSE(fs::exists(SettingsFilePath.Get())) << "an entry without a location goes whole";
    EXPECT_EQ(ReadPendingUpdate(), (PendingUpdate{}));
}

TEST(ShellText, KeepsAtMostItsCapacityLessOne) {
    ShellText<4> text;
    text.Set("abcdef");
    EXPECT_EQ(text.Get(), "abc");
    EXPECT_FALSE(ShellText<4>::Fits("abcd"));
    text.Clear();
    EXPECT_TRUE(text.Empty());
    char buffer[4];
    CopyShellText(buffer, sizeof buffer, "abcdef");
    EXPECT_STREQ(buffer, "abc");
}

}  // namespace
