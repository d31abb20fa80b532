// Shared libraries loaded at run time: a .so on Linux, a DLL on Windows.
// The holder owns the loaded library and unloads it when it is destroyed;
// addresses found in it are valid only while it stays loaded.
#pragma once

#include <string>

namespace os {

class SharedLibrary {
public:
    // An exported function's address, to be cast to the function's real type.
    using Symbol = void (*)();

    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library at `path`, which names its folder (the system's
    // library search is not used), unloading any library held before.
    // Returns false when it cannot be loaded; Failure() then says why.
    bool Load(const std::string& path);

    // The address of the exported function `name`; nullptr when nothing is
    // loaded or the library exports no such name (Failure() then says why).
    Symbol FindSymbol(const char* name);

    // Unloads the library; does nothing when none is held.
    void Unload();

    bool IsLoaded() const { return module != nullptr; }

    // Why the last Load or FindSymbol failed, e.g. "The specified module
    // could not be found (LoadLibraryW failed, 126)" or the text of dlerror().
    const std::string& Failure() const { return failure; }

private:
    void* module = nullptr;
    std::string failure;
};

}  // namespace os
