// SharedLibrary on Windows: LoadLibraryW (the UTF-8 path widened), GetProcAddress and FreeLibrary.
#include "os/shared_library.h"

#include "os/last_error.h"
#include "os/win32/wide_path.h"
#include "os/win32/windows_headers.h"

namespace os {
namespace {

// "TEXT (CALL failed, CODE)" for the calling thread's GetLastError().
std::string CallFailure(const char* call) {
    return DescribePlatformError(PlatformError{call, static_cast<long>(GetLastError()), {}});
}

}  // namespace

SharedLibrary::~SharedLibrary() { Unload(); }

bool SharedLibrary::Load(const std::string& path) {
    Unload();
    failure.clear();
    if (path.find_first_of("\\/") == std::string::npos) {
        failure = "LoadLibraryW refused: \"" + path + "\" names no folder";
        return false;
    }
    // No error dialog box when the file is missing or damaged.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const std::wstring wide = win32::WidePath(path);
    HMODULE loaded = wide.empty() ? nullptr : LoadLibraryW(wide.c_str());
    if (loaded == nullptr) failure = CallFailure("LoadLibraryW");
    SetErrorMode(previousMode);
    module = loaded;
    return loaded != nullptr;
}

SharedLibrary::Symbol SharedLibrary::FindSymbol(const char* name) {
    if (module == nullptr) {
        failure = "no library loaded";
        return nullptr;
    }
    FARPROC address = GetProcAddress(static_cast<HMODULE>(module), name);
    if (address == nullptr) {
        failure = CallFailure("GetProcAddress") + " for " + name;
        return nullptr;
    }
    return reinterpret_cast<Symbol>(address);
}

// Addresses from FindSymbol are invalid after this. Clearing module makes a repeated call do
// nothing.
void SharedLibrary::Unload() {
    if (module == nullptr) return;
    FreeLibrary(static_cast<HMODULE>(module));
    module = nullptr;
}

}  // namespace os
