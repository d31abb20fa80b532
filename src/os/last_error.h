// The last platform failure of the calling thread: the name of the system
// call that failed and the system's own error code, so that a message can
// say "CreateFileA failed (5)" instead of "error".
#pragma once

#include <string>

namespace os {

struct PlatformError {
    const char* call = nullptr;  // static text naming the failed call; null = none
    long code = 0;               // GetLastError() on Windows, errno on Linux
};

// Records a failure for the calling thread. Backends call it; portable code
// only reads it.
void SetLastPlatformError(const char* call, long code);

PlatformError LastPlatformError();

// "CALL failed (CODE)", or "no platform error" when nothing was recorded.
std::string DescribeLastPlatformError();

}  // namespace os
