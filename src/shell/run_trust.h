// The trust choices of one run of the update flow: the key ring, loaded once,
// and the operator's allowances. A front end sets them before the first
// update starts (brimlo-cli from its options); when none did, the first use
// loads the built-in and machine keys with no allowance, which is what the
// dialog wants.
#pragma once

#include "trust/key_ring.h"

struct RunTrust {
    KeyRing ring;
    bool allowUnsigned = false;   // a local file without a signature may go through
    bool allowDowngrade = false;  // a signed version older than the controller's may go through
    // Where a front end shows its warnings ("not signed: no trusted key");
    // null in the dialog, whose log stays as it was.
    void (*warn)(const char* line) = nullptr;
};

// Replaces the run's choices. Call before an update starts, not during one.
void SetRunTrust(RunTrust trust);

// The run's choices (loading the default ones on first use).
const RunTrust& CurrentRunTrust();
