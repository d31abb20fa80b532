// Brimlo.ini, the pending-update marker: section `Brimlo`, key `Tfw` holds
// the firmware file of an update that was prepared and has not succeeded
// yet. The file exists only while such an update is pending. It is read and
// written with the private-profile functions (os/private_profile.h) on
// SettingsFilePath.
//
// Within one process the file is not trusted to say what was prepared: the
// entry this process wrote (checked by reading it back) or deleted is
// remembered, and that memory decides. Only an update prepared by an earlier
// process is taken from the file itself.
#pragma once

#include <string>

constexpr const char* kSettingsFileName = "Brimlo.ini";
constexpr const char* kSettingsSection = "Brimlo";
constexpr const char* kSettingsKey = "Tfw";

// Fills SettingsFilePath with the settings file's place for this program.
// Returns false, leaving it empty, when there is none (or the path does not
// fit).
bool BuildSettingsFilePath();

// The firmware file of the pending update: the one this process recorded
// itself, none when this process deleted the entry, else the `Tfw` entry
// of the file (empty when the file or the entry is missing).
std::string ReadPendingFirmware();

// Writes `firmwarePath` as the `Tfw` entry and reads it back. A path with a
// blank or a quote at either end is written in quotes, so that it reads back
// whole. Returns false, with `reason` set, when the file cannot be written
// or reads back anything else; this process then has no pending update of
// its own. On success the path is this process's pending update.
bool WritePendingFirmware(const std::string& firmwarePath, std::string& reason);

// Deletes the settings file and forgets this process's pending update, so
// that the file is not consulted again by this process. A file that does not
// exist is not an error. Returns false, with `reason` set, when it exists
// and cannot be deleted.
bool DeleteSettingsFile(std::string& reason);

// Forgets what this process recorded, so that the file decides again (for a
// new start of the flows in the same process, and for tests).
void ForgetPendingFirmware();
