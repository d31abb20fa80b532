// HID identity reads, the same on both systems: a virtual file answers from
// its device, any other file through the backend's native device.
#include "os/hid_identity.h"

#include <algorithm>
#include <cstring>

#include "os/virtual_device_file.h"

namespace os {

void CopyHidString(std::string_view value, char* text, size_t size) {
    // The smallest of three limits wins: a 600-byte value gives 511 bytes in a 1024-byte buffer
    // and 15 in a 16-byte one. A `size` of 0 would wrap `size - 1` to a huge count, so callers
    // must rule it out first.
    const size_t count = std::min({value.size(), size - 1, kHidStringBytes - 1});
    std::memcpy(text, value.data(), count);
    text[count] = '\0';
}

bool ReadHidString(const HidLibrary& library, NativeHandle file, HidString which, char* text, size_t size) {
    if (text == nullptr || size == 0) return false;
    // Emptied before any check that can fail, so the early returns below need no cleanup of their
    // own.
    text[0] = '\0';
    if (!library.IsLoaded()) return false;
    // The shared pointer keeps the virtual file alive until its identity has been copied out.
    if (const std::shared_ptr<VirtualDeviceFile> virtualFile = VirtualFileOf(file)) {
        VirtualHidIdentity identity;
        if (!virtualFile->Identity(identity)) return false;
        const std::string& found = which == HidString::Manufacturer ? identity.manufacturer : identity.product;
        if (found.empty()) return false;
        CopyHidString(found, text, size);
        return true;
    }
    const intptr_t native = NativeDeviceOfFile(file);
    if (native == -1) return false;
    if (ReadNativeHidString(library.Loaded(), native, which, text, size)) return true;
    // A failed native read may have left partial text behind, so the buffer is emptied again.
    text[0] = '\0';
    return false;
}

bool ReadHidAttributes(const HidLibrary& library, NativeHandle file, HidAttributes& attributes) {
    if (!library.IsLoaded()) return false;
    if (const std::shared_ptr<VirtualDeviceFile> virtualFile = VirtualFileOf(file)) {
        VirtualHidIdentity identity;
        if (!virtualFile->Identity(identity)) return false;
        attributes = identity.attributes;
        return true;
    }
    const intptr_t native = NativeDeviceOfFile(file);
    // Read into a local first, so a failed read leaves the caller's `attributes` untouched.
    HidAttributes read;
    if (native == -1 || !ReadNativeFileHidAttributes(library.Loaded(), native, read)) return false;
    attributes = read;
    return true;
}

}  // namespace os
