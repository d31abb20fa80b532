// Reading a controller's identity texts (HID strings and version, or the
// machine values of a vendor-pipe device) and writing them into the state
// block.
#include "devman/device_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "os/hid_identity.h"
#include "os/machine_values.h"

namespace {

constexpr const char* kIdentityKeyPath = "SOFTWARE\\TavikTouchParam\\USBActive\\USB01";
constexpr const char* kPipeManufacturer = "TAVIK CO,. LTD";
constexpr uint32_t kRegistryValueBytes = 256;

// Copies `text` into the shared field when it differs from what the field
// holds; returns whether it did. The field may come from another process
// without its zero, so it is compared within its own size only.
template <size_t N>
bool PublishText(char (&field)[N], const char* text) {
    const std::string_view wanted(text, std::min(std::strlen(text), N - 1));
    if (ReadSharedText(field) == wanted) return false;
    WriteSharedText(field, wanted);
    return true;
}

// Whether the value data in `buffer` ends with its zero (both zeros for a
// multi-string); empty data gives an empty text.
bool EndsWithItsZeros(char* buffer, uint32_t length, uint32_t type) {
    if (length == 0) {
        buffer[0] = '\0';
        return true;
    }
    const uint32_t zeros = type == os::kMachineValueMultiString ? 2 : 1;
    if (length < zeros) return false;
    for (uint32_t i = length - zeros; i < length; ++i)
        if (buffer[i] != '\0') return false;
    return true;
}

// A string value of the machine values as the identity takes it: a plain,
// expandable or multi-string value whose data ends with its zero and fits
// the buffer. Of a multi-string only the first string is used.
bool ReadStringValue(os::MachineKey& key, const char* name, char* text, size_t size) {
    char buffer[kRegistryValueBytes];
    uint32_t type = 0;
    uint32_t length = 0;
    if (key.Read(name, type, buffer, sizeof buffer, length) != os::MachineValueRead::Done) return false;
    if (type != os::kMachineValueString && type != os::kMachineValueExpandString &&
        type != os::kMachineValueMultiString)
        return false;
    if (length > sizeof buffer || !EndsWithItsZeros(buffer, length, type)) return false;
    const size_t textLength = std::min(std::strlen(buffer), size - 1);
    std::memcpy(text, buffer, textLength);
    text[textLength] = '\0';
    return true;
}

}  // namespace

void FormatVersion(char* text, size_t size, int32_t productKind, uint16_t versionNumber) {
    if (size == 0) return;
    const char* prefix = productKind == 4 ? "HS" : productKind == 5 ? "HM" : "R";
    std::snprintf(text, size, "%s%d%d%d", prefix, (versionNumber >> 8) & 15, (versionNumber >> 4) & 15,
                  versionNumber & 15);
}

int32_t ReadRegistryIdentity(char (&manufacturer)[kManufacturerSize], char (&product)[kProductSize],
                             char (&version)[kVersionSize]) {
    manufacturer[0] = '\0';
    product[0] = '\0';
    version[0] = '\0';
    os::MachineKey key;
    if (!key.Open(kIdentityKeyPath)) return 0;
    std::strcpy(manufacturer, kPipeManufacturer);
    if (!ReadStringValue(key, "DeviceID", product, sizeof product)) return 0;
    if (!ReadStringValue(key, "FirmwareVersion", version, sizeof version)) return 0;
    return 1;
}

bool ReadIdentity(const os::HidLibrary& hid, const ReportChannel& channel, const _tvSDev& record,
                  int32_t productKind, DeviceIdentity& identity) {
    if (record.isHid == 0) return ReadRegistryIdentity(identity.manufacturer, identity.product, identity.version) != 0;
    const os::NativeHandle file = channel.Handle();
    if (!os::ReadHidString(hid, file, os::HidString::Manufacturer, identity.manufacturer,
                           sizeof identity.manufacturer))
        identity.manufacturer[0] = '\0';
    if (!os::ReadHidString(hid, file, os::HidString::Product, identity.product, sizeof identity.product))
        identity.product[0] = '\0';
    os::HidAttributes attributes;
    if (os::ReadHidAttributes(hid, file, attributes)) {
        FormatVersion(identity.version, sizeof identity.version, productKind, attributes.versionNumber);
    } else {
        identity.version[0] = '\0';
    }
    return true;
}

bool WriteIdentityTexts(SharedDeviceState& state, const char* manufacturer, const char* product,
                        const char* version) {
    bool changed = PublishText(state.manufacturer, manufacturer);
    changed = PublishText(state.product, product) || changed;
    return PublishText(state.version, version) || changed;
}
