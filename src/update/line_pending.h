// BrimloLine.ini, line mode's pending updates (a PendingStore,
// update/pending_store.h): one section per location where an update was
// started and has not succeeded yet, its key `Tfw` the firmware file that was
// started there, `Serial` and `Model` the controller it was started for
// (each only when known).
//
//   [sim-2]
//   Tfw=/home/station/panel_15_x_R124.tfw
//   Serial=PANEL-2
//   Model=15
//   Sha256=<the SHA-256 of the file's bytes as checked; older readers ignore it>
//
// It lives beside Brimlo.ini (os::SettingsFileLocation) and leaves that file
// alone: the single-device update keeps its own entry there. Each controller
// of a run records its entry before it is asked into download mode (and the
// entry is read back), and its entry goes once it was verified; so an
// interrupted run leaves an entry for each controller it may have left
// half-programmed, and the next run takes each up. The jobs of one run share
// the file from threads of their own: every change reads the file, changes
// one section and writes the whole file again (os/whole_file.h) under one
// lock of this object.
//
// Locations, paths, serial numbers and models with a line break, a control
// character, a bracket in a location, or a blank at either end cannot be
// written and are refused.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "update/pending_store.h"

constexpr const char* kLinePendingFileName = "BrimloLine.ini";

// Location to entry.
using LinePendingEntries = std::map<std::string, PendingEntry>;

class LinePendingFile : public PendingStore {
public:
    explicit LinePendingFile(std::string path) : path_(std::move(path)) {}
    LinePendingFile(const LinePendingFile&) = delete;
    LinePendingFile& operator=(const LinePendingFile&) = delete;

    const std::string& Path() const { return path_; }
    std::string Where() const override { return path_; }

    // Every pending entry by location. A missing file has none. Returns
    // false with `reason` set when the file cannot be read or is not one of
    // this form (a line outside a section, an entry without "=", a section
    // twice); `entries` is then empty.
    bool Read(LinePendingEntries& entries, std::string& reason);
    bool Read(std::vector<PendingEntry>& entries, std::string& reason) override;

    // Records `entry` as the one of its location and reads it back. A serial
    // or model `entry` leaves empty is kept from the entry recorded there
    // before (a controller taken up in download mode shows neither). Returns
    // false with `reason` set when it cannot be written, or reads back
    // anything else; the other entries stay as they were.
    bool Record(const PendingEntry& entry, std::string& reason) override;
    bool Record(const std::string& location, const std::string& firmwarePath, std::string& reason) {
        return Record(PendingEntry(location, firmwarePath), reason);
    }

    // Removes the entry of `location` (none is not an error); the file goes
    // with its last entry. Returns false with `reason` set when the file
    // cannot be read or written.
    bool Remove(const std::string& location, std::string& reason) override;

private:
    bool ReadLocked(LinePendingEntries& entries, std::string& reason);
    bool WriteLocked(const LinePendingEntries& entries, std::string& reason);

    std::mutex lock_;
    const std::string path_;
};

// The text of a pending file holding `entries`, and the entries of such a
// text; ParseLinePending returns false with `reason` naming the line.
std::string FormatLinePending(const LinePendingEntries& entries);
bool ParseLinePending(const std::string& text, LinePendingEntries& entries, std::string& reason);

// Location to firmware file, as a run's plan reads the entries.
std::map<std::string, std::string> PendingFirmwareByLocation(const LinePendingEntries& entries);
