// The named objects of brimlo-cli update and info: the machine's own, or,
// when the environment names BRIMLO_OBJECT_TAG, objects of their own whose
// names end in that tag, so that a test can run the whole flow beside other
// device managers on the same machine without either seeing the other.
#pragma once

#include <string>

#include "devman/tv_dev_man.h"

// The tag, empty when none is set. Returns false with `error` set when the
// tag holds more than 40 characters or any but letters, digits, '-' and '_'.
bool ObjectTag(std::string& tag, std::string& error);

// The single-instance mutex of the dialog tool with the tag appended: held
// by `update` (and the dialog) for their whole run, and by `info`, `devices`
// and `manager` while they talk to controllers, so that no two of them
// scan, publish or write to controllers at once.
std::string InstanceMutexName(const std::string& tag);

// The message of a command that does not run beside another Brimlo.
std::string AnotherBrimloRunsMessage(const char* command);
