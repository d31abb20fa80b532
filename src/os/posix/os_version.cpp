// Linux: no Windows version; the code of a current Windows, or the one the
// environment chooses for tests.
#include "os/os_version.h"

#include <cstdlib>
#include <cstring>

namespace os {
namespace {

constexpr int32_t kCurrentWindowsCode = 7;

// The code in BRIMLO_OS_VERSION_CODE, or -1 when it holds no number 0..255.
int32_t CodeFromEnvironment() {
    const char* text = std::getenv("BRIMLO_OS_VERSION_CODE");
    if (text == nullptr || *text == '\0' || std::strlen(text) > 3) return -1;
    int32_t code = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return -1;
        code = code * 10 + (*c - '0');
    }
    return code <= 255 ? code : -1;
}

}  // namespace

OsVersion QueryOsVersion() {
    OsVersion version;
    version.source = OsVersion::Source::Fixed;
    const int32_t chosen = CodeFromEnvironment();
    version.fixedCode = chosen >= 0 ? chosen : kCurrentWindowsCode;
    return version;
}

}  // namespace os
