// How the update of this process ended, as the flows themselves record it:
// the front end that waits for an update (brimlo-cli) learns the end from
// here instead of guessing it from the progress bar.
//
// Every way an update ends records exactly one result: a failure handed
// back to the user (ReportFailure), a cancelled file choice, or the end of
// the bootloader conversation (verified, failed, stopped). A new start
// (OnUpdateStart) clears it. Waiters are woken on every record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/outcome.h"

// The flows record these outcomes (update/outcome.h): Refused (handed back
// before the controller was asked for download mode, or the flow failed
// before the bootloader), NoFile (the file choice was cancelled, or there was
// no file to give), Failed (a bootloader step failed; the pending entry is
// kept), Stopped (stopped between packets; the pending entry is kept) and
// Verified (the device read back as programmed and was sent the reset; a
// front end that waits for its return tells VerifiedNotBack when it does not
// come back).
struct UpdateOutcome {
    std::optional<Outcome> result;  // none: nothing ended yet
    std::string detail;  // the status message or the fault that says why; empty for Verified
    // Where the controller of the bootloader conversation is plugged in
    // (update/controller_places.h); empty when no conversation ran or its
    // interface has no location. The controller that has to come back.
    std::string location;
};

// Records how the update ended and wakes the waiters.
void RecordUpdateResult(Outcome result, std::string detail = {}, std::string location = {});

// Back to no result, for a new start.
void ClearUpdateResult();

UpdateOutcome CurrentUpdateOutcome();

// A count of the events a waiting front end looks at: raised by every
// record and every WakeUpdateWaiters.
uint32_t UpdateEventCount();

// Waits until the count differs from `seen` or `timeoutMs` has passed, and
// returns the count then. A front end keeps the count it last acted on, so
// that an event between its look and its wait is never lost.
uint32_t WaitForUpdateEvent(uint32_t seen, uint32_t timeoutMs);

// Raises the count without recording anything: a change a waiting front end
// must look at (a control enabled, the progress, a stop request).
void WakeUpdateWaiters();
