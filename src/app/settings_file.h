// Brimlo.ini, the pending-update marker: section `Brimlo`, key `Tfw` holds
// the firmware file of an update that was prepared and has not succeeded
// yet. The file exists only while such an update is pending. Its users read
// and write the key with the private-profile functions (os/private_profile.h)
// on SettingsFilePath.
#pragma once

constexpr const char* kSettingsFileName = "Brimlo.ini";
constexpr const char* kSettingsSection = "Brimlo";
constexpr const char* kSettingsKey = "Tfw";

// Fills SettingsFilePath with the settings file's place for this program.
// Returns false, leaving it empty, when there is none (or the path does not
// fit).
bool BuildSettingsFilePath();

// Reads the `Tfw` entry into SelectedFirmwarePath; a missing file or entry
// empties it. Returns whether the entry was there and not empty.
bool ReadPendingFirmware();

// Writes SelectedFirmwarePath as the `Tfw` entry. Returns false when the file
// cannot be written.
bool WritePendingFirmware();

// Deletes the settings file; a file that does not exist is not an error.
void DeleteSettingsFile();
