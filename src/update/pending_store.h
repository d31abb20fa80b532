// A pending update: an update that was started at a location and has not
// been verified yet, so that the next run takes it up. Two stores keep them,
// each in its own format: Brimlo.ini (the single-device flow's, read by
// peers and older versions: one entry, shell/settings_file.h) and
// BrimloLine.ini (line mode's: one section per location,
// update/line_pending.h). Both are reached through PendingStore.
//
// An entry names the controller it was started for by its serial number
// (where it has one) and model, so that another controller plugged in at the
// same location is not taken for it (PendingEntryFits). A controller in
// download mode shows neither: then the location alone decides.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct PendingEntry {
    PendingEntry() = default;
    PendingEntry(std::string location_, std::string firmware_, std::string serial_ = {}, std::string model_ = {},
                 std::string sha256_ = {})
        : location(std::move(location_)),
          firmware(std::move(firmware_)),
          serial(std::move(serial_)),
          model(std::move(model_)),
          sha256(std::move(sha256_)) {}

    std::string location;
    std::string firmware;  // the firmware file that was started there
    std::string serial;    // the controller's serial number; empty: none or not known
    std::string model;     // its model (ControllerModel); empty: not known
    std::string sha256;    // SHA-256 of the file's bytes as checked; empty: not recorded (an older program)

    friend bool operator==(const PendingEntry&, const PendingEntry&) = default;
};

class PendingStore {
public:
    virtual ~PendingStore() = default;

    // Where the store keeps its entries, for messages.
    virtual std::string Where() const = 0;

    // Every entry. False, with `reason` set and `entries` empty, when the
    // store cannot be read.
    virtual bool Read(std::vector<PendingEntry>& entries, std::string& reason) = 0;

    // Records `entry` as the one of its location, replacing what was there,
    // and reads it back. A store that knows no serial or model keeps none.
    virtual bool Record(const PendingEntry& entry, std::string& reason) = 0;

    // Removes the entry of `location` (none is not an error).
    virtual bool Remove(const std::string& location, std::string& reason) = 0;
};

// Whether `entry` may be taken up by the controller in normal mode that shows
// `serial` and `model` at its location: a serial or model the entry recorded
// must be the controller's (a side that is empty decides nothing). False with
// `why` naming both controllers.
bool PendingEntryFits(const PendingEntry& entry, const std::string& serial, const std::string& model,
                      std::string& why);

// After a controller at `location` was verified, by either kind of update:
// every entry of every store for that location goes. Returns false with
// `reason` naming each store that could not be changed; the others are
// changed all the same.
bool ForgetPendingAt(const std::string& location, const std::vector<PendingStore*>& stores, std::string& reason);
