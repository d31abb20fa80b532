// Which controller `--device SELECTOR` names: a location, a USB serial
// number or the path of one of its interfaces (as the system writes it or as
// brimlo-cli shows it), matched against the controllers of this process's
// own scan. A selector that names none or several is refused with the list
// of what is there, so that nothing is ever guessed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "update/line_scan.h"

// The indexes in `controllers` of every controller that `selector` names:
// its location (byte for byte), its serial number (byte for byte, never an
// empty one) or the path of one of its interfaces (letter case ignored, as
// device paths compare). A controller named several ways counts once.
std::vector<size_t> MatchSelector(const std::string& selector, const std::vector<LineController>& controllers);

// One line per controller, for a refusal: "  LOCATION  serial SERIAL  normal
// mode  PATH" ("download mode  PATH", or "no command interface"); "  (no
// controller)" when there is none.
std::string ListControllers(const std::vector<LineController>& controllers);
