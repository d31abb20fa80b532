// Brimlo.ini, the pending-update marker: section `Brimlo`, key `Tfw` holds
// the firmware file of an update that was prepared and has not succeeded
// yet, and key `Location` where the controller it asked into download mode
// is plugged in (controller_places.h), so that the update stays with that
// controller when several are plugged in. The file exists only while such an
// update is pending. It is read and written with the private-profile
// functions (os/private_profile.h) on SettingsFilePath.
//
// An entry without `Location` (written by an older program, or for an
// interface whose location is not known) names no controller: the flows
// then follow the manager's current device. An entry with a `Location` and
// no `Tfw` remembers a controller that an earlier update left in download
// mode while no firmware is chosen for it (a newly named file replaced the
// old one); nothing is pending for it until a file is recorded.
//
// Within one process the file is not trusted to say what was prepared: the
// entry this process wrote (checked by reading it back) or deleted is
// remembered, and that memory decides. Only an update prepared by an earlier
// process is taken from the file itself.
#pragma once

#include <string>
#include <vector>

#include "update/pending_store.h"

constexpr const char* kSettingsFileName = "Brimlo.ini";
constexpr const char* kSettingsSection = "Brimlo";
constexpr const char* kSettingsKey = "Tfw";
constexpr const char* kSettingsLocationKey = "Location";
// Beside `Tfw`: the SHA-256 of the bytes checked; older readers ignore it.
constexpr const char* kSettingsSha256Key = "Sha256";

// The entry: `Tfw` and `Location`, each empty when missing.
struct PendingUpdate {
    std::string firmware;
    std::string location;
    // SHA-256 of the file's bytes as they were checked (`Sha256`); empty in
    // an entry of an older program.
    std::string sha256;

    friend bool operator==(const PendingUpdate&, const PendingUpdate&) = default;
};

// Fills SettingsFilePath with the settings file's place for this program.
// Returns false, leaving it empty, when there is none (or the path does not
// fit).
bool BuildSettingsFilePath();

// The pending update: the entry this process recorded itself, none when
// this process deleted it, else the entry of the file (empty texts when the
// file or a key is missing).
PendingUpdate ReadPendingUpdate();
// Its firmware file alone.
std::string ReadPendingFirmware();

// Replaces the entry by `firmwarePath` as `Tfw` and `location` as `Location`
// (none when empty) and reads both back. The old file goes first and the
// location is written before the firmware, so that a run cut off in between
// never leaves a firmware file paired with another controller's location. A
// text with a blank or a quote at either end is written in quotes, so that
// it reads back whole. Returns false, with `reason` set, when the file cannot
// be written or reads back anything else; this process then has no pending
// update of its own. On success the entry is this process's pending update.
// `sha256` (empty: none) goes in as `Sha256`, before the firmware.
bool WritePendingFirmware(const std::string& firmwarePath, const std::string& location, std::string& reason,
                          const std::string& sha256 = {});

// For a newly named file: the entry's firmware goes and its location stays
// (the file is deleted when there is none), so that the controller an
// earlier update left in download mode is the one the new file is taken to.
// Returns false, with `reason` set, when the file cannot be deleted or the
// location cannot be written again; this process then has no pending update
// of its own.
bool DropPendingFirmware(std::string& reason);

// Deletes the settings file and forgets this process's pending update, so
// that the file is not consulted again by this process. A file that does not
// exist is not an error. Returns false, with `reason` set, when it exists
// and cannot be deleted.
bool DeleteSettingsFile(std::string& reason);

// Forgets what this process recorded, so that the file decides again (for a
// new start of the flows in the same process, and for tests).
void ForgetPendingFirmware();

// Brimlo.ini as a pending store (update/pending_store.h), over the functions
// above and SettingsFilePath: at most one entry, with no serial or model
// (the file keeps the keys older versions read). Removing the entry of a location
// deletes the file when its `Location` is that one; an entry without a
// location names no controller and stays.
class SettingsPendingStore : public PendingStore {
public:
    std::string Where() const override;
    bool Read(std::vector<PendingEntry>& entries, std::string& reason) override;
    bool Record(const PendingEntry& entry, std::string& reason) override;
    bool Remove(const std::string& location, std::string& reason) override;
};
