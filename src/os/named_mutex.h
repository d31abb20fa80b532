// A mutex that its owning thread may take again (each take matched by one
// release). A named mutex is shared machine-wide by every process that uses
// the name (see os/event.h for names); an unnamed one belongs to the process.
// When an owner ends without releasing it, the next taker gets it with
// LockResult::Abandoned: the data it guards may be half-written.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/handle.h"

namespace os {

// Creates or opens the mutex, not owned; an empty name makes an unnamed one.
// `createdNew` (optional) is true only for the creator. Returns nullptr on
// failure, also when the name belongs to an object of another kind.
NativeHandle CreateNamedMutex(std::string_view name, bool* createdNew = nullptr);

enum class LockResult { Acquired, Abandoned, TimedOut, Failed };

// Takes the mutex, waiting up to `timeoutMs` (kWaitInfinite from os/wait.h
// for no limit). Acquired and Abandoned both mean the caller owns it now.
LockResult LockMutex(NativeHandle mutex, uint32_t timeoutMs);

// Releases one take. Returns false when the caller does not own the mutex.
bool UnlockMutex(NativeHandle mutex);

}  // namespace os
