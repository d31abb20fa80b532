// The operating-system code of the platform and version the system reports.
#include "devman/os_version_code.h"

int32_t OsVersionCodeFor(const os::OsVersion& version) {
    using Source = os::OsVersion::Source;
    if (version.source == Source::Failed) return 0;
    if (version.source == Source::Fixed) return version.fixedCode;
    const uint32_t major = version.majorVersion;
    const uint32_t minor = version.minorVersion;
    if (version.platformId == 1 && major == 4) {
        if (minor == 0) return 1;
        if (minor == 10) return 2;
        if (minor == 90) return 3;
    }
    if (version.platformId == 2) {
        if (major == 3 && minor == 51) return 4;
        if (major == 4 && minor == 0) return 5;
        if (major == 5 && minor == 0) return 6;
        if (major == 5 && minor == 1) return 7;
        if (major == 5 && minor == 2) {
            if (version.serverR2) return 9;
            constexpr uint8_t kWorkstation = 1;
            return version.productType == kWorkstation && version.nativeX64 ? 7 : 8;
        }
        if (major == 6 && minor == 0) return 11;
        if (major == 6 && minor == 1) return 13;
    }
    return 7;
}
