// The firmware trust of this process's update flow: the key ring and the
// operator's choices (update/firmware_trust.h), set once by the front end
// before the flow runs, and where a line that only the command line shows
// goes ("not signed: no trusted key": the dialog's log stays as it was).
#pragma once

#include <functional>
#include <string>

#include "update/firmware_trust.h"

// Sets the run's trust and the front end's warning (may be empty: the
// dialog shows no such line).
void SetRunTrust(FirmwareTrust trust, std::function<void(const std::string&)> warn = {});

// The run's trust; before SetRunTrust, no key and nothing allowed.
FirmwareTrust RunTrust();

// Hands `line` to the front end's warning, when it has one.
void WarnOfTrust(const std::string& line);
