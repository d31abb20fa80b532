// Choosing the current device after a scan that changed the table, and
// publishing its identity (for a new current device ahead of its product
// id, so that the block never shows one beside empty texts): the HID strings and version number read through
// deviceChannel, or for a vendor-pipe device the machine values that its
// driver's side keeps. Everything here runs inside OnScanEnd, on the scanner
// thread, with the device mutex held.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devman/product_kind.h"
#include "devman/tv_dev_man.h"
#include "os/hid_identity.h"
#include "os/machine_values.h"
#include "support/ascii_case.h"

namespace {

constexpr const char* kIdentityKeyPath = "SOFTWARE\\TavikTouchParam\\USBActive\\USB01";
constexpr const char* kPipeManufacturer = "TAVIK CO,. LTD";
constexpr uint32_t kRegistryValueBytes = 256;

// Device paths compare ignoring letter case. The paths are ASCII on both
// systems, so ASCII folding is the whole rule.
bool SamePathIgnoringCase(const char* a, const char* b) {
    return a != nullptr && b != nullptr && CompareIgnoringAsciiCase(a, b) == 0;
}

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

// A string value of the machine values as the identity takes it: a plain,
// expandable or multi-string value whose data ends with its zero (both zeros
// for a multi-string) and fits the buffer; empty data gives an empty text.
// Of a multi-string only the first string is used.
bool ReadStringValue(os::MachineKey& key, const char* name, char* text, size_t size) {
    char buffer[kRegistryValueBytes];
    uint32_t type = 0;
    uint32_t length = 0;
    if (key.Read(name, type, buffer, sizeof buffer, length) != os::MachineValueRead::Done) return false;
    if (type != os::kMachineValueString && type != os::kMachineValueExpandString &&
        type != os::kMachineValueMultiString)
        return false;
    if (length > sizeof buffer) return false;
    if (length != 0) {
        const uint32_t zeros = type == os::kMachineValueMultiString ? 2 : 1;
        if (length < zeros) return false;
        for (uint32_t i = length - zeros; i < length; ++i)
            if (buffer[i] != '\0') return false;
    } else {
        buffer[0] = '\0';
    }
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

void tvCTavikDevMan::SelectHidInterfaces() {
    _tvSDev* command = nullptr;
    _tvSDev* input = nullptr;
    for (uint32_t i = deviceTable.records.count; i-- > 0;) {
        _tvSDev& record = deviceTable.records.data[i];
        if (record.isHid != 1 || record.canWrite != 1 || record.canRead != 1) continue;
        if (command == nullptr && record.outputReportLength > 60) command = &record;
        if (input == nullptr && record.inputReportLength > 60) input = &record;
    }
    if (command == nullptr) {
        // HID records without a command interface serve nobody: publish "no
        // device" rather than the one that has gone.
        SwitchFeaturesOff(deviceChannel);
        ForgetCurrentDevice();
        return;
    }

    currentDevice = command;
    uint32_t flags = kDeviceFlagHidCurrent;
    if (CurrentKindSuitsOs() != 0) flags |= kDeviceFlagKindSuits;
    if (CurrentKindMisfitsOs() != 0) flags |= kDeviceFlagKindMisfits;

    const char* path = DevicePath(command);
    const bool arrived = !SamePathIgnoringCase(path, deviceChannel.Path());
    if (arrived) {
        SwitchFeaturesOff(deviceChannel);
        deviceChannel.Open(path, os::DeviceAccess::Write, true);
        currentProductKind = LookupProductKind(command->productId);
        // The identity goes out with the arrival, before the selection's
        // commands and its StateChanged take their time.
        PublishArrival(command->productId, flags);
        const ProductKindFit fit = EvaluateProductKind(command->productId, osVersionCode);
        uint32_t kindBits = 0;
        if (fit.notKindFive != 0) kindBits |= kSettingNotKindFive;
        if (fit.suitsOrForced != 0) kindBits |= kSettingSuitsOrForced | kSettingModeAllowed;
        ReplaceSharedBits(sharedState->settings, kSettingKindBits, kindBits);
        SendMatrices(sharedState->matrixInt, sharedState->matrixFloat, nullptr, 0);
        SendModeByte(nullptr, 0);
        if (SettingSet(kSettingFeature1Held)) SendFeatureSwitch(nullptr, 1, 0);
        if (SettingSet(kSettingFeature2Held)) SendFeatureSwitch(nullptr, 1, 1);
        NotifyStateChanged();
    } else {
        PublishDevice(command->productId, flags);
    }

    currentInputDevice = input;
    if (input != nullptr && !SamePathIgnoringCase(DevicePath(input), inputChannel.Path()))
        inputChannel.Open(DevicePath(input), os::DeviceAccess::Write, true);
}

void tvCTavikDevMan::SelectPipeInterfaces() {
    _tvSDev* writePipe = nullptr;
    _tvSDev* readPipe = nullptr;
    for (uint32_t i = deviceTable.records.count; i-- > 0;) {
        _tvSDev& record = deviceTable.records.data[i];
        if (record.isHid != 0) continue;
        if (writePipe == nullptr && record.canWrite == 1 && record.canRead == 0) writePipe = &record;
        if (readPipe == nullptr && record.canWrite == 0 && record.canRead == 1) readPipe = &record;
    }
    if (writePipe == nullptr) {
        SwitchFeaturesOff(deviceChannel);
        ForgetCurrentDevice();
        return;
    }
    SwitchFeaturesOff(deviceChannel);
    if (currentDevice != writePipe) NotifyStateChanged();
    currentDevice = writePipe;
    deviceChannel.Close();
    PublishDevice(writePipe->productId, 0);
    EmptyIdentityTexts();
    ClearSharedBits(sharedState->settings, kSettingKindBits);

    // Without a read pipe there is no input device: the one before lies in
    // the table as it was, which this scan changed.
    currentInputDevice = readPipe;
    inputChannel.Close();
}

void tvCTavikDevMan::RefreshIdentity() {
    if (currentDevice == nullptr) return;
    // Whether the identity is complete is this manager's own knowledge: a
    // block that another process filled in must not stop the reading, and
    // one it overwrote gets the identity back.
    const DeviceView own = published.Snapshot();
    if (!own.manufacturer.empty() && !own.product.empty() && !own.version.empty()) {
        PublishIdentity(own.manufacturer.c_str(), own.product.c_str(), own.version.c_str());
        return;
    }

    char manufacturer[kManufacturerSize];
    char product[kProductSize];
    char version[kVersionSize];
    if (!ReadIdentity(manufacturer, product, version)) return;
    published.SetIdentity(manufacturer, product, version);
    PublishIdentity(manufacturer, product, version);
}

bool tvCTavikDevMan::ReadIdentity(char (&manufacturer)[kManufacturerSize], char (&product)[kProductSize],
                                  char (&version)[kVersionSize]) {
    if (currentDevice->isHid == 0) return ReadRegistryIdentity(manufacturer, product, version) != 0;
    const os::NativeHandle file = deviceChannel.Handle();
    if (!os::ReadHidString(hidLibrary, file, os::HidString::Manufacturer, manufacturer, sizeof manufacturer))
        manufacturer[0] = '\0';
    if (!os::ReadHidString(hidLibrary, file, os::HidString::Product, product, sizeof product)) product[0] = '\0';
    os::HidAttributes attributes;
    if (os::ReadHidAttributes(hidLibrary, file, attributes)) {
        FormatVersion(version, sizeof version, currentProductKind, attributes.versionNumber);
    } else {
        version[0] = '\0';
    }
    return true;
}

void tvCTavikDevMan::PublishArrival(int32_t productId, uint32_t deviceFlags) {
    char manufacturer[kManufacturerSize];
    char product[kProductSize];
    char version[kVersionSize];
    bool changed = false;
    if (ReadIdentity(manufacturer, product, version)) {
        published.SetIdentity(manufacturer, product, version);
        changed = WriteIdentityTexts(manufacturer, product, version);
    }
    PublishDevice(productId, deviceFlags);
    if (changed) NotifyStateChanged();
}

void tvCTavikDevMan::PublishIdentity(const char* manufacturer, const char* product, const char* version) {
    // One announcement covers any change of the three.
    if (WriteIdentityTexts(manufacturer, product, version)) NotifyStateChanged();
}

bool tvCTavikDevMan::WriteIdentityTexts(const char* manufacturer, const char* product, const char* version) {
    bool changed = PublishText(sharedState->manufacturer, manufacturer);
    changed = PublishText(sharedState->product, product) || changed;
    return PublishText(sharedState->version, version) || changed;
}

int32_t tvCTavikDevMan::ReadRegistryIdentity(char (&manufacturer)[kManufacturerSize], char (&product)[kProductSize],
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
