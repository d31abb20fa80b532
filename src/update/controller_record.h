// How one controller's update or verification ended, as one record, whichever
// flow ran it (brimlo-cli update, line mode): when it began, which controller
// it was (location, serial number, model), the version it showed before and
// after, the firmware file, the outcome and how long it took. The summary
// table, the JSON result objects and the update history
// (update/update_history.h: AppendControllerRecord) are all written from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/outcome.h"

struct ControllerRecord {
    std::string time;  // UTC start, "2026-12-19T03:04:05Z" (HistoryTime)
    std::string location;
    std::string serialNumber;  // empty: none
    std::string path;          // the interface it was reached through, as brimlo-cli shows paths
    std::string model;         // ControllerModel of the product text; empty when not known
    std::string oldVersion;    // empty when not known (found in download mode)
    std::string newVersion;    // empty unless it came back in normal mode
    std::string file;          // the firmware file
    std::string fileSha256;    // of the file as it was checked; empty: read at the record's writing
    std::string backup;        // the firmware saved before the erase (update --backup); empty: none
    std::optional<uint64_t> outsideBytes;  // data bytes no region holds (not written); none: not mapped
    Outcome outcome = Outcome::Failed;
    std::string message;  // why, for anything but Verified and Matched; never the outcome's own word
    double seconds = 0;
};
