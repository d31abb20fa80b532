// Private-profile files through the system's own GetPrivateProfileStringA
// and WritePrivateProfileStringA; the settings file lives beside the program.
#include "os/private_profile.h"

#include <cstring>

#include "os/executable_path.h"
#include "os/last_error.h"
#include "os/win32/wide_path.h"
#include "os/win32/windows_headers.h"

// <windows.h> names WriteProfileString as a macro for its own function;
// ours is the one meant here.
#undef WriteProfileString

namespace os {
namespace {

// The narrow name of a settings file; the path itself when it has none, so
// that the call fails on it as it would have.
std::string NarrowProfilePath(const char* path) {
    const std::string narrow = win32::NarrowPath(path);
    return narrow.empty() ? std::string(path) : narrow;
}

}  // namespace

uint32_t ReadProfileString(const char* path, const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // The file's name as the narrow call can open it, whatever the folder's
    // characters; the values stay the bytes the program wrote.
    const std::string narrow = path != nullptr ? NarrowProfilePath(path) : std::string();
    return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path != nullptr ? narrow.c_str() : nullptr);
}

bool WriteProfileString(const char* path, const char* section, const char* key, const char* value) {
    for (const char* text : {section, key, value}) {
        if (text == nullptr || std::strpbrk(text, "\r\n") != nullptr) return false;
    }
    const std::string narrow = path != nullptr ? NarrowProfilePath(path) : std::string();
    if (WritePrivateProfileStringA(section, key, value, path != nullptr ? narrow.c_str() : nullptr) == 0) {
        SetLastPlatformError("WritePrivateProfileStringA", static_cast<long>(GetLastError()));
        return false;
    }
    return true;
}

std::string StateFolder() { return ExecutableFolder(); }

std::string StateFolderProblem() { return {}; }

std::string SettingsFileLocation(const char* fileName) {
    const std::string folder = StateFolder();
    if (folder.empty()) return {};
    return folder + "\\" + fileName;
}

}  // namespace os
