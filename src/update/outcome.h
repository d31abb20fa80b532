// How an update or a verification of one controller ended: one word for
// every front end and record (the dialog's flow, brimlo-cli update, line
// mode, the history and every JSON result), each with one text.
#pragma once

#include <cstdint>
#include <string_view>

enum class Outcome : uint8_t {
    Verified,         // programmed, read back as the file, restarted and back in normal mode
    VerifiedNotBack,  // programmed and verified, but not back in normal mode within the wait
    Matched,          // verify: the memory holds the file's images
    Differs,          // verify: it does not
    Refused,          // handed back before the controller was asked for download mode
    Failed,           // a step failed
    Stopped,          // stopped between two packets (or before the first)
    NoController,     // no controller showed up to be updated
    NoFile,           // no firmware file was chosen
    Read,             // read: its firmware was read back, it was reset and is back in normal mode
    ReadNotBack,      // read and reset, but not back in normal mode within the wait
    ReadLeftWaiting,  // read; it was found in download mode and stays there
};

// "verified", "verifiedNotBack", "matched", "differs", "refused", "failed",
// "stopped", "noController", "noFile", "read", "readNotBack",
// "readLeftWaiting".
const char* OutcomeName(Outcome outcome);

// The outcome for people at a terminal (line mode's bars and summary):
// OutcomeName's word where it is one, else in words: "verified, not back",
// "no controller", "no file", "read, not back", "read, left in download
// mode".
const char* OutcomeWords(Outcome outcome);

// The outcome of `name` (OutcomeName's words); false for another word.
bool OutcomeNamed(std::string_view name, Outcome& outcome);

// The exit code a run of this one outcome ends with (brimlo-cli, every
// JSON result's "exitCode"): 0 Verified, Matched or one of the Read
// outcomes (what was read is saved), 3 VerifiedNotBack, 1 otherwise.
int OutcomeExitCode(Outcome outcome);

// The version of the JSON outputs' keys (docs/json.md), each output's
// "schema".
constexpr int kJsonSchema = 1;

// Verified or Matched: the run did what it was asked.
inline bool Succeeded(Outcome outcome) { return outcome == Outcome::Verified || outcome == Outcome::Matched; }

// Whether the firmware was read (the three Read outcomes).
inline bool FirmwareWasRead(Outcome outcome) {
    return outcome == Outcome::Read || outcome == Outcome::ReadNotBack || outcome == Outcome::ReadLeftWaiting;
}
