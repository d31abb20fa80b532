// What the operating system says of its version, as the device manager's
// operating-system code needs it.
//
// Windows: GetVersionExA with the extended 156-byte record, else the basic
// 148-byte one; the processor architecture from GetNativeSystemInfo when
// kernel32 exports it (looked up at run time), else GetSystemInfo;
// GetSystemMetrics(SM_SERVERR2).
// Linux has no Windows version. It reports the code a current Windows gives
// (7) directly, or the code in the environment variable
// BRIMLO_OS_VERSION_CODE (decimal, 0 to 255) so that tests can act as
// another system; a value that is no such number is not used, and `problem`
// says so.
#pragma once

#include <cstdint>
#include <string>

namespace os {

struct OsVersion {
    enum class Source {
        Failed,   // no version could be read
        Windows,  // the Windows fields below hold what the system reported
        Fixed,    // no Windows version: use `fixedCode` as the code
    };
    Source source = Source::Failed;
    uint32_t platformId = 0;    // 1 = Windows 9x family, 2 = NT family
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint8_t productType = 0;    // 1 = workstation; 0 when only the basic record was had
    bool serverR2 = false;      // GetSystemMetrics(SM_SERVERR2) nonzero
    bool nativeX64 = false;     // the native processor architecture is x64
    int32_t fixedCode = 0;
    // Empty, or why a setting of the environment was not used (a message
    // the program shows): the code in use is still the one above.
    std::string problem;
};

OsVersion QueryOsVersion();

}  // namespace os
