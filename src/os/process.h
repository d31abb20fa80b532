// Child processes: start a program with arguments, wait for it, end it.
// Used by tests and tools that drive a second process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/handle.h"

namespace os {

// Starts `program` with `arguments` (passed as separate arguments, never
// through a shell). The child inherits standard input, output and error.
// Returns nullptr when it cannot be started.
NativeHandle StartProcess(const std::string& program, const std::vector<std::string>& arguments);

// Waits up to `timeoutMs` for the process to end. Returns true with its exit
// code when it ended; false on time-out or failure.
bool WaitForProcess(NativeHandle process, uint32_t timeoutMs, int& exitCode);

// Ends the process at once, as a crash would: it releases nothing itself.
bool KillProcess(NativeHandle process);

}  // namespace os
