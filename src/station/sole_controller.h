// Whether `update` without --device and --all may run the single-device
// flow, which updates the device manager's current device: the controller
// added last. With several controllers plugged in that is a guess, so the
// command line refuses it with the list of what is there and asks for
// --device, unless the pending update names the location of a controller
// that waits there in download mode (the flow then takes it up there, and
// nowhere else). With one controller, or none yet (the flow waits for one),
// the flow runs as always. The dialog keeps its current-device choice and
// shows the identity of the controller it will update.
#pragma once

#include <string>
#include <vector>

#include "update/line_scan.h"

// Empty when the flow may run on `seen` (one scan of this process's own)
// with the pending update at `pendingLocation` (empty: none, or one that
// names no location); otherwise the refusal: a line that says how many
// controllers there are, then their list (line_selector.h:
// ListControllers). What to do instead is the front end's to say.
std::string SoleControllerRefusal(const std::vector<LineController>& seen, const std::string& pendingLocation);
