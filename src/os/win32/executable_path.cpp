// The running executable's path, from GetModuleFileNameW, as UTF-8.
#include "os/executable_path.h"

#include "os/last_error.h"
#include "os/win32/wide_path.h"
#include "os/win32/windows_headers.h"

namespace os {

std::string ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            SetLastPlatformError("GetModuleFileNameW", static_cast<long>(GetLastError()));
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return win32::Utf8Path(path);
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) return {};
    return path.substr(0, separator);
}

char PathSeparator() { return '\\'; }

}  // namespace os
