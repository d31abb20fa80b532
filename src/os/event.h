// Events: manual-reset (stays signalled until reset) or auto-reset (a wait
// that returns for it resets it, so one waiter is released per set).
// Unnamed events belong to this process; named events are shared by every
// process that creates or opens the same name.
//
// Names are given in their Windows form ("Global\\name"). On Linux a
// "Global\\" or "Local\\" prefix is dropped and the object is named "/name";
// it is readable and writable by every user whatever the umask. A name holds
// at most 200 characters and no '/' or '\\' after its prefix.
#pragma once

#include <string_view>

#include "os/handle.h"

namespace os {

// Returns nullptr when the event cannot be created.
NativeHandle CreateEventObject(bool manualReset, bool initiallySignalled);

// Creates the named event or opens the existing one; then the reset mode and
// initial state of the existing one hold. `createdNew` (optional) is true only
// for the caller that created it. Returns nullptr on failure, also when the
// name belongs to an object of another kind.
NativeHandle CreateNamedEvent(std::string_view name, bool manualReset, bool initiallySignalled,
                              bool* createdNew = nullptr);

// Both return false for a handle that is not a live event.
bool SetEventObject(NativeHandle event);
bool ResetEventObject(NativeHandle event);

}  // namespace os
