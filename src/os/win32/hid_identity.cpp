// HID identity on Windows: HidD_GetManufacturerString and
// HidD_GetProductString into a 512-byte wide-character buffer, converted to
// the ANSI code page; HidD_GetAttributes as a query open reads them.
#include "os/hid_identity.h"

#include <iterator>

#include "os/hid_native.h"
#include "os/win32/hid_entry_points.h"

namespace os {

bool ReadNativeHidString(const HidLibrary::State* library, intptr_t native, HidString which, char* text,
                         size_t size) {
    const win32::HidEntryPoints& hid = library->entries;
    wchar_t wide[kHidStringBytes / sizeof(wchar_t)] = {};
    HANDLE device = reinterpret_cast<HANDLE>(native);
    const BOOLEAN got = which == HidString::Manufacturer
                            ? hid.HidD_GetManufacturerString(device, wide, sizeof wide)
                            : hid.HidD_GetProductString(device, wide, sizeof wide);
    if (!got) return false;
    // A string that fills the whole buffer comes without its terminating zero.
    wide[std::size(wide) - 1] = L'\0';
    char ansi[kHidStringBytes];
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr) == 0) return false;
    ansi[sizeof ansi - 1] = '\0';
    CopyHidString(ansi, text, size);
    return true;
}

bool ReadNativeFileHidAttributes(const HidLibrary::State* library, intptr_t native, HidAttributes& attributes) {
    // A device file's handle is the same kind of HANDLE as a query open's.
    return ReadNativeHidAttributes(library, native, attributes);
}

}  // namespace os
