// The settings file's place and its one entry.
#include "app/settings_file.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "app/shell_state.h"
#include "os/private_profile.h"

bool BuildSettingsFilePath() {
    const std::string path = os::SettingsFileLocation(kSettingsFileName);
    SettingsFilePath[0] = '\0';
    if (path.empty() || path.size() >= sizeof SettingsFilePath) return false;
    CopyShellText(SettingsFilePath, path.c_str());
    return true;
}

bool ReadPendingFirmware() {
    return os::ReadProfileString(SettingsFilePath, kSettingsSection, kSettingsKey, "", SelectedFirmwarePath,
                                 sizeof SelectedFirmwarePath) != 0;
}

bool WritePendingFirmware() {
    return os::WriteProfileString(SettingsFilePath, kSettingsSection, kSettingsKey, SelectedFirmwarePath);
}

void DeleteSettingsFile() {
    if (SettingsFilePath[0] == '\0') return;
    std::error_code ignored;
    std::filesystem::remove(SettingsFilePath, ignored);
}
