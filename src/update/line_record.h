// How one controller of a line-mode run ended, as one record: when it began,
// which controller it was (location, serial number, model), the version it
// showed before and after, the firmware file, the outcome and how long it
// took. The summary table, the JSON result objects and the update history
// are all written from this record.
#pragma once

#include <cstdint>
#include <string>

enum class LineOutcome : uint8_t {
    Verified,         // programmed, read back as the file, restarted and back in normal mode
    VerifiedNotBack,  // programmed and verified, but not back in normal mode within the wait
    Matched,          // verify: the memory holds the file's images
    Differs,          // verify: it does not; `message` says where
    Failed,           // a step failed; `message` says which and why
    Stopped,          // stopped between two packets (or before the first)
};

struct LineRecord {
    std::string time;  // UTC start, "2026-12-19T03:04:05Z" (HistoryTime)
    std::string location;
    std::string serialNumber;  // empty: none
    std::string model;         // ControllerModel of the product text; empty when not known
    std::string oldVersion;    // empty when not known (found in download mode)
    std::string newVersion;    // empty unless it came back in normal mode
    std::string file;          // the firmware file
    LineOutcome outcome = LineOutcome::Failed;
    std::string message;  // why, for anything but Verified and Matched
    double seconds = 0;
};

// "verified", "verifiedNotBack", "matched", "differs", "failed", "stopped".
const char* LineOutcomeName(LineOutcome outcome);

// Verified or Matched.
inline bool LineSucceeded(LineOutcome outcome) {
    return outcome == LineOutcome::Verified || outcome == LineOutcome::Matched;
}
