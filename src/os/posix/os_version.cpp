// Linux: no Windows version; the code of a current Windows, or the one the
// environment chooses for tests.
#include "os/os_version.h"

#include <cstdlib>
#include <cstring>

namespace os {
namespace {

constexpr int32_t kCurrentWindowsCode = 7;

// The code in BRIMLO_OS_VERSION_CODE, or -1 when it is unset or holds no
// number 0..255.
int32_t CodeFromEnvironment(const char* text) {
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
    const char* text = std::getenv("BRIMLO_OS_VERSION_CODE");
    const int32_t chosen = CodeFromEnvironment(text);
    version.fixedCode = chosen >= 0 ? chosen : kCurrentWindowsCode;
    if (text != nullptr && chosen < 0) {
        version.problem = "BRIMLO_OS_VERSION_CODE=\"" + std::string(text).substr(0, 40) +
                          "\" is not a number from 0 to 255; the code " + std::to_string(kCurrentWindowsCode) +
                          " of a current Windows is used";
    }
    return version;
}

}  // namespace os
