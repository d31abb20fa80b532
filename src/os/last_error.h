// The last platform failure of the calling thread: the name of the system
// call that failed and the system's own error code, so that a message can
// say "Access is denied (CreateFileA failed, 5)" instead of "error".
#pragma once

#include <string>

namespace os {

struct PlatformError {
    const char* call = nullptr;  // static text naming the failed call; null = none
    long code = 0;               // GetLastError() on Windows, errno on Linux, or the library's own code
    // The library's own words for a code that is not the system's (libcurl's
    // codes); empty: the system's words for `code`.
    std::string words;
};

// Records a failure for the calling thread. Backends call it; portable code
// only reads it. `words` is for a library whose codes are its own.
void SetLastPlatformError(const char* call, long code, std::string words = {});

PlatformError LastPlatformError();

// The system's own words for `code` (strerror on Linux, FormatMessage on
// Windows, as UTF-8), without a line end or a closing period:
// "No such file or directory". "error CODE" when the system has no words.
std::string SystemErrorText(long code);

// Whether the system's `code` is its answer to an open that refuses a link at
// the name (ELOOP on Linux); such an open names the link, not where it
// points.
bool IsRefusedLink(long code);

// `failure` in words: "TEXT (CALL failed, CODE)", TEXT its own words or the
// system's for its code; for a refused link
// "TEXT: a link is not followed here (CALL failed, CODE)"; "no platform
// error" when nothing was recorded.
std::string DescribePlatformError(const PlatformError& failure);

// DescribePlatformError(LastPlatformError()).
std::string DescribeLastPlatformError();

}  // namespace os
