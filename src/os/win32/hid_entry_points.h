// hid.dll as the Windows HID backend loads it: by name, at run time, with
// the eight entry points it needs, and the HidLibrary state that holds them.
#pragma once

#include "os/hid_bus.h"
#include "os/win32/windows_headers.h"

#include <hidsdi.h>
#include <hidpi.h>

namespace os::win32 {

struct HidEntryPoints {
    decltype(&::HidD_GetHidGuid) HidD_GetHidGuid = nullptr;
    decltype(&::HidD_GetAttributes) HidD_GetAttributes = nullptr;
    decltype(&::HidD_GetPreparsedData) HidD_GetPreparsedData = nullptr;
    decltype(&::HidD_FreePreparsedData) HidD_FreePreparsedData = nullptr;
    decltype(&::HidP_GetCaps) HidP_GetCaps = nullptr;
    decltype(&::HidD_GetManufacturerString) HidD_GetManufacturerString = nullptr;
    decltype(&::HidD_GetProductString) HidD_GetProductString = nullptr;
    decltype(&::HidP_GetSpecificValueCaps) HidP_GetSpecificValueCaps = nullptr;
};

// Loads the library `libraryName` through the system's search and looks up
// the eight entry points. Returns the module with every entry point set, or
// nullptr with every entry point null when the library cannot be loaded or
// lacks any of them (it is then unloaded again).
HMODULE LoadHidEntryPoints(const char* libraryName, HidEntryPoints& entries);

}  // namespace os::win32

namespace os {

// The loaded hid.dll behind HidLibrary.
struct HidLibrary::State {
    HMODULE module = nullptr;
    win32::HidEntryPoints entries;

    ~State() {
        if (module != nullptr) FreeLibrary(module);
    }
};

}  // namespace os
