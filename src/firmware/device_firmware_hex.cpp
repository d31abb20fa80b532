// DeviceFirmwareHex: the device's regions at the file's addresses.
#include "firmware/device_firmware_hex.h"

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

// Region `index`'s bytes as the file holds them: with two bytes per address
// the reset vector comes from the boot copy where the copy reaches.
std::vector<unsigned char> FileBytes(const DeviceFirmware& firmware, int32_t index) {
    std::vector<unsigned char> bytes = firmware.memory[static_cast<size_t>(index)];
    if (firmware.layout.bytesPerAddress != 2) return bytes;
    const std::vector<unsigned char>* copy = BootCopy(firmware);
    if (copy == nullptr) return bytes;
    const uint64_t first = static_cast<uint64_t>(firmware.layout.regions[index].start) * 2;
    for (uint64_t address = first; address < kBootCopyBytes && address - first < bytes.size(); ++address) {
        if (address < copy->size()) bytes[static_cast<size_t>(address - first)] = (*copy)[static_cast<size_t>(address)];
    }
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
