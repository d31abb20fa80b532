// SharedLibrary on Linux: dlopen, dlsym and dlclose.
#include "os/shared_library.h"

#include <dlfcn.h>

namespace os {
namespace {

// Loads one library at a time, looks up its symbols and unloads it, leaving a readable message in
// `failure` when a load or lookup fails. The text comes from dlerror, which clears it on reading,
// so it is fetched once, right after the failing call.
std::string DlFailure(const char* call) {
    const char* text = dlerror();
    return std::string(call) + " failed: " + (text != nullptr ? text : "unknown error");
}

}  // namespace

SharedLibrary::~SharedLibrary() { Unload(); }

bool SharedLibrary::Load(const std::string& path) {
    Unload();
    failure.clear();
    // A name without a '/' would make dlopen search the system's folders.
    if (path.find('/') == std::string::npos) {
        failure = "dlopen refused: \"" + path + "\" names no folder";
        return false;
    }
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        failure = DlFailure("dlopen");
        return false;
    }
    return true;
}

SharedLibrary::Symbol SharedLibrary::FindSymbol(const char* name) {
    if (module == nullptr) {
        failure = "no library loaded";
        return nullptr;
    }
    // Discards any older error, so the message read below belongs to this lookup.
    dlerror();
    void* address = dlsym(module, name);
    if (address == nullptr) {
        failure = DlFailure("dlsym");
        return nullptr;
    }
    return reinterpret_cast<Symbol>(address);
}

// May be called repeatedly; addresses from FindSymbol must not be used afterwards.
void SharedLibrary::Unload() {
    if (module == nullptr) return;
    dlclose(module);
    module = nullptr;
}

}  // namespace os
