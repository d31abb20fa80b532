// DeviceFirmwareHex: the device's regions at the file's addresses.
#include "firmware/device_firmware_hex.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "firmware/intel_hex_writer.h"

namespace {

// The memory of the region at kBootCopyRegionStart; null when there is none.
const std::vector<unsigned char>* BootCopy(const DeviceFirmware& firmware) {
    const DeviceLayout& layout = firmware.layout;
    for (int32_t i = 0; i < layout.regionCount && static_cast<size_t>(i) < firmware.memory.size(); ++i) {
        if (layout.regions[i].start == kBootCopyRegionStart) return &firmware.memory[static_cast<size_t>(i)];
    }
    return nullptr;
}

// Region `index`'s bytes as the file holds them. With two bytes per address
// the region at address 0 gets the file's reset vector back: the mapping
// pass puts the file's vector into the boot copy and keeps at address 0 the
// bootloader's vector, whose first byte is the last of the file's bytes 3
// to 5 that the record holds. So the file's first bytes come from the boot
// copy, as far as it reaches, and that last byte, where the copy does not
// give it, is the device's byte at address 0.
std::vector<unsigned char> FileBytes(const DeviceFirmware& firmware, int32_t index) {
    std::vector<unsigned char> bytes = firmware.memory[static_cast<size_t>(index)];
    if (firmware.layout.bytesPerAddress != 2 || firmware.layout.regions[index].start != 0 || bytes.empty())
        return bytes;
    const std::vector<unsigned char>* copy = BootCopy(firmware);
    const size_t vectorBytes = std::min<size_t>(kBootCopyBytes, bytes.size());
    size_t fromCopy = 0;
    if (copy != nullptr) {
        fromCopy = std::min(vectorBytes, copy->size());
        for (size_t k = 0; k < fromCopy; ++k) bytes[k] = (*copy)[k];
    }
    const size_t last = vectorBytes - 1;
    if (last >= 3 && last >= fromCopy) bytes[last] = firmware.memory[static_cast<size_t>(index)][0];
    return bytes;
}

}  // namespace

bool DeviceFirmwareHex(const DeviceFirmware& firmware, std::string& text) {
    text.clear();
    const DeviceLayout& layout = firmware.layout;
    IntelHexWriter writer;
    for (int32_t i = 0; i < layout.regionCount && static_cast<size_t>(i) < firmware.memory.size(); ++i) {
        const uint64_t address = static_cast<uint64_t>(layout.regions[i].start) * layout.bytesPerAddress;
        const std::vector<unsigned char> bytes = FileBytes(firmware, i);
        if (bytes.empty()) continue;
        if (address > UINT32_MAX || !writer.Add(static_cast<uint32_t>(address), bytes.data(), bytes.size())) return false;
    }
    text = writer.Finish();
    return true;
}
