// Machine values on Windows: keys of HKEY_LOCAL_MACHINE, opened for reading
// only.
#include "os/machine_values.h"

#include <string>

#include "os/last_error.h"
#include "os/win32/windows_headers.h"

namespace os {

// Opens registry keys under HKEY_LOCAL_MACHINE and reads their values into caller buffers.
// OpenNativeMachineKey hands out a heap-allocated state that owns the key until
// CloseNativeMachineKey closes and deletes it, so the state must not be used afterwards.
struct MachineKey::State {
    HKEY key = nullptr;
};

MachineKey::State* OpenNativeMachineKey(std::string_view path) {
    const std::string name(path);
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        SetLastPlatformError("RegOpenKeyExA", status);
        return nullptr;
    }
    return new MachineKey::State{key};
}

void CloseNativeMachineKey(MachineKey::State* key) {
    RegCloseKey(key->key);
    delete key;
}

MachineValueRead ReadNativeMachineValue(MachineKey::State& key, std::string_view name, uint32_t& type, void* buffer,
                                        uint32_t capacity, uint32_t& size) {
    const std::string valueName(name);
    DWORD valueType = 0;
    DWORD length = buffer != nullptr ? capacity : 0;
    const LONG status =
        RegQueryValueExA(key.key, valueName.c_str(), nullptr, &valueType, static_cast<BYTE*>(buffer), &length);
    type = valueType;
    size = length;
    // With a null buffer the query succeeds and only reports the length. A 10-byte value then
    // gives TooLarge with size 10, telling the caller what to allocate, while an empty value is
    // already Done.
    if (status == ERROR_SUCCESS) return buffer == nullptr && length != 0 ? MachineValueRead::TooLarge : MachineValueRead::Done;
    if (status == ERROR_MORE_DATA) return MachineValueRead::TooLarge;
    SetLastPlatformError("RegQueryValueExA", status);
    return status == ERROR_FILE_NOT_FOUND ? MachineValueRead::Missing : MachineValueRead::Failed;
}

}  // namespace os
