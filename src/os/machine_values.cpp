// Machine values, the same on both systems: an installed simulated source is
// asked first; otherwise the backend's source answers.
#include "os/machine_values.h"

#include <cstring>
#include <mutex>

namespace os {
namespace {

// Open settles where a key's values come from, and Read and Close follow that choice: a list the
// installed source filled, or the backend's handle. This lock guards the installed pointer both
// while it is swapped and while the source is asked, so once a removal returns, Open no longer
// calls the old source.
std::mutex& SourceLock() {
    static std::mutex lock;
    return lock;
}

VirtualMachineValues* installedSource = nullptr;

}  // namespace

bool SameMachineName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void InstallVirtualMachineValues(VirtualMachineValues* source) {
    std::lock_guard guard(SourceLock());
    installedSource = source;
}

MachineKey::MachineKey() = default;

MachineKey::~MachineKey() { Close(); }

bool MachineKey::Open(std::string_view path) {
    Close();
    {
        // Held across OpenKey, so a source must not open a MachineKey or install a source from
        // inside it: the mutex is not recursive.
        std::lock_guard guard(SourceLock());
        if (installedSource != nullptr && installedSource->OpenKey(path, virtualValues)) {
            isVirtual = true;
            return true;
        }
    }
    // A source that declined may still have put values in the list.
    virtualValues.clear();
    native = OpenNativeMachineKey(path);
    return native != nullptr;
}

void MachineKey::Close() {
    if (native != nullptr) CloseNativeMachineKey(native);
    native = nullptr;
    isVirtual = false;
    virtualValues.clear();
}

bool MachineKey::IsOpen() const { return isVirtual || native != nullptr; }

MachineValueRead MachineKey::Read(std::string_view name, uint32_t& type, void* buffer, uint32_t capacity,
                                  uint32_t& size) {
    type = 0;
    size = 0;
    if (isVirtual) return ReadListedMachineValue(virtualValues, name, type, buffer, capacity, size);
    if (native != nullptr) return ReadNativeMachineValue(*native, name, type, buffer, capacity, size);
    return MachineValueRead::Missing;
}

MachineValueRead ReadListedMachineValue(const std::vector<MachineValue>& values, std::string_view name,
                                        uint32_t& type, void* buffer, uint32_t capacity, uint32_t& size) {
    for (const MachineValue& value : values) {
        // With duplicate names the first one in the list wins.
        if (!SameMachineName(value.name, name)) continue;
        if (value.bytes.size() > UINT32_MAX) return MachineValueRead::Failed;
        type = value.type;
        size = static_cast<uint32_t>(value.bytes.size());
        // Type and size are already set, so TooLarge still tells the length needed: 6 bytes
        // against a capacity of 4 give size 6 and copy nothing. A null buffer gets the same answer
        // unless the value is empty.
        if (size > capacity || (size != 0 && buffer == nullptr)) return MachineValueRead::TooLarge;
        if (size != 0) std::memcpy(buffer, value.bytes.data(), size);
        return MachineValueRead::Done;
    }
    return MachineValueRead::Missing;
}

}  // namespace os
