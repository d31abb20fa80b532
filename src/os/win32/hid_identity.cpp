// HID identity on Windows: HidD_GetManufacturerString and
// HidD_GetProductString into a 512-byte wide-character buffer, converted to
// the ANSI code page; HidD_GetAttributes as a query open reads them.
#include "os/hid_identity.h"

#include "os/hid_native.h"
#include "os/win32/hid_entry_points.h"

namespace os {

bool ReadNativeHidString(const HidLibrary::State* library, intptr_t native, HidString which, char* text,
                         size_t size) {
    const win32::HidEntryPoints& hid = library->entries;
    std::string read;
    if (!win32::ReadWideHidString(
            which == HidString::Manufacturer ? hid.HidD_GetManufacturerString : hid.HidD_GetProductString,
            reinterpret_cast<HANDLE>(native), read))
        return false;
    CopyHidString(read, text, size);
    return true;
}

bool ReadNativeFileHidAttributes(const HidLibrary::State* library, intptr_t native, HidAttributes& attributes) {
    // A device file's handle is the same kind of HANDLE as a query open's.
    return ReadNativeHidAttributes(library, native, attributes);
}

}  // namespace os
