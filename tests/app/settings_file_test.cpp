// The settings file: its place, its one entry and its deletion.
#include "app/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell_state.h"

namespace {

TEST(SettingsFile, EntryRoundTripsAndDeletionEmptiesIt) {
    ASSERT_TRUE(BuildSettingsFilePath());
    EXPECT_EQ(std::filesystem::path(SettingsFilePath).filename().string(), kSettingsFileName);
    DeleteSettingsFile();
    EXPECT_FALSE(ReadPendingFirmware());

    CopyShellText(SelectedFirmwarePath, "/some/folder/fw 1.tfw");
    ASSERT_TRUE(WritePendingFirmware());
    EXPECT_TRUE(std::filesystem::exists(SettingsFilePath));
    SelectedFirmwarePath[0] = '\0';
    EXPECT_TRUE(ReadPendingFirmware());
    EXPECT_STREQ(SelectedFirmwarePath, "/some/folder/fw 1.tfw");

    DeleteSettingsFile();
    EXPECT_FALSE(std::filesystem::exists(SettingsFilePath));
    EXPECT_FALSE(ReadPendingFirmware());
    EXPECT_STREQ(SelectedFirmwarePath, "");
    DeleteSettingsFile();  // a missing file is not an error
}

TEST(ShellText, CopyCutsToTheBuffer) {
    char buffer[4];
    CopyShellText(buffer, "abcdef");
    EXPECT_STREQ(buffer, "abc");
    CopyShellText(buffer, nullptr);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
