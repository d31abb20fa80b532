// hid.dll as the Windows HID backend loads it: by name, at run time, with
// the eight entry points it needs (and the serial number's, where there is
// one), the HidLibrary state that holds them and the reading of its wide
// strings.
#pragma once

#include "os/hid_bus.h"
#include "os/win32/windows_headers.h"

#include <hidsdi.h>
#include <hidpi.h>

#include <cstddef>
#include <string>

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
    // Not one of the eight: null when the library lacks it.
    decltype(&::HidD_GetSerialNumberString) HidD_GetSerialNumberString = nullptr;
};

// Loads the library `libraryName` through the system's search and looks up
// the eight entry points, and HidD_GetSerialNumberString when it has it.
// Returns the module with the eight entry points set, or nullptr with every
// entry point null when the library cannot be loaded or lacks any of the
// eight (it is then unloaded again).
HMODULE LoadHidEntryPoints(const char* libraryName, HidEntryPoints& entries);

// Reads one HID string with `get` (HidD_GetManufacturerString and its
// kind) from `device` into a buffer of kHidStringBytes bytes
// (os/hid_identity.h), converted to the ANSI code page. False,
// leaving `text` empty, when the call fails or the text cannot be converted.
bool ReadWideHidString(decltype(&::HidD_GetProductString) get, HANDLE device, std::string& text);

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
