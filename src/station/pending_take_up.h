// Whether a line-mode run may take up the updates pending in BrimloLine.ini:
// an entry is taken up only by the controller it was started for. A
// controller in normal mode at the entry's location whose serial number or
// model is not the one the entry recorded (update/pending_store.h:
// PendingEntryFits) is another controller plugged in there: the entry is
// left out of the run, and kept, with a note. A controller in download mode
// shows neither, so there the location alone decides.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "station/line_plan.h"
#include "update/line_pending.h"
#include "update/line_scan.h"

// Removes from `entries` every entry that the controller now at its location
// is not for, and tells each in `notes`.
void LeaveOutForeignTakeUps(LinePendingEntries& entries, const std::vector<LineController>& seen,
                            const LineIdentityReader& identify, std::vector<std::string>& notes);
