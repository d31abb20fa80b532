// Windows: the version records of GetVersionExA, the native processor
// architecture and the Server 2003 R2 metric.
#include "os/os_version.h"

#include "os/win32/windows_headers.h"

namespace os {
namespace {

using GetNativeSystemInfoFunction = void(WINAPI*)(LPSYSTEM_INFO);

// A 32-bit process on x64 Windows is told x86 by GetSystemInfo, so the native call is preferred.
// Looking it up at run time lets the program start where kernel32 does not export it.
bool NativeIsX64() {
    SYSTEM_INFO info{};
    // Older systems lack GetNativeSystemInfo; GetSystemInfo then tells the same.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const auto native = kernel == nullptr ? nullptr
                                          : reinterpret_cast<GetNativeSystemInfoFunction>(
                                                reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")));
    if (native != nullptr) {
        native(&info);
    } else {
        GetSystemInfo(&info);
    }
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

}  // namespace

OsVersion QueryOsVersion() {
    OsVersion version;
    OSVERSIONINFOEXA extended{};
    // The size tells GetVersionExA which of the two records it is given, so it must be set before
    // the call.
    extended.dwOSVersionInfoSize = sizeof extended;
    static_assert(sizeof(OSVERSIONINFOEXA) == 156 && sizeof(OSVERSIONINFOA) == 148);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&extended)) != 0) {
        version.productType = extended.wProductType;
    } else {
        // Second try with the 148-byte record. It is the leading part of the longer one, so the
        // fields read below keep their places; productType keeps its initial value.
        extended = OSVERSIONINFOEXA{};
        extended.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        // When both sizes are refused, the caller gets a default OsVersion whose source was not
        // set to Windows.
        if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&extended)) == 0) return version;
    }
#pragma GCC diagnostic pop
    version.source = OsVersion::Source::Windows;
    version.platformId = extended.dwPlatformId;
    version.majorVersion = extended.dwMajorVersion;
    version.minorVersion = extended.dwMinorVersion;
    version.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    version.nativeX64 = NativeIsX64();
    return version;
}

}  // namespace os
