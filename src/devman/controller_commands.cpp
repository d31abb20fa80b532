// The controller commands over the device manager's link: the common frame
// (mutex, record, channel, assembly, write) and each command's precondition
// and parameters.
#include "devman/controller_commands.h"

#include "devman/command_report.h"
#include "devman/product_kind.h"

namespace {

bool SettingSet(const ControllerLink& link, uint32_t bit) {
    return (ReadSharedField(link.sharedState->settings) & bit) != 0;
}

// The record a command goes to: the given one, or the current device for
// none; null when that is none or not HID. The caller holds the mutex.
const _tvSDev* CommandTarget(const ControllerLink& link, const _tvSDev* record) {
    if (record == nullptr) record = link.currentDevice;
    return record != nullptr && record->isHid != 0 ? record : nullptr;
}

// The frame of every command: channel, assembly, write.
int32_t SendCommand(const ControllerLink& link, const _tvSDev* record, CommandCode code, const void* parameters,
                    uint32_t parameterSize) {
    // A controller in download mode speaks the bootloader's protocol: a
    // command would reach it as a bootloader report in the middle of an
    // update, whatever the settings of other tools ask for.
    if (record->outputReportLength <= 0 || record->productId == kBootloaderProductId) return 0;
    const auto length = static_cast<uint32_t>(record->outputReportLength);
    ReportChannel temporary;
    ReportChannel* channel = &link.deviceChannel;
    if (record != link.currentDevice) {
        channel = &temporary;
        if (temporary.Open(link.devices.DevicePath(record), os::DeviceAccess::Write, true) == 0) return 0;
    }
    if (AssembleCommandReport(link.reportBuffer, length, code, parameters, parameterSize) == 0) return 0;
    uint32_t written = 0;
    return channel->Write(link.reportBuffer.data, length, written) != 0 && written == length ? 1 : 0;
}

}  // namespace

int32_t SendOsCode(const ControllerLink& link, const _tvSDev* record) {
    DeviceLock lock(link.devices.deviceMutex.value);
    record = lock.Held() ? CommandTarget(link, record) : nullptr;
    if (record == nullptr) return 0;
    if (!SettingSet(link, kSettingMasterSwitch)) return 0;
    const uint8_t parameter = OsCodeParameter(link.osVersionCode);
    return SendCommand(link, record, CommandCode::OsCode, &parameter, parameter != 0 ? 1 : 0);
}

int32_t SendMatrices(const ControllerLink& link, const int32_t* integerBlock, const float* floatBlock,
                     const _tvSDev* record, int32_t force) {
    DeviceLock lock(link.devices.deviceMutex.value);
    record = lock.Held() ? CommandTarget(link, record) : nullptr;
    if (record == nullptr) return 0;
    if (!SettingSet(link, kSettingMasterSwitch)) return 0;
    if (force == 0 && !SettingSet(link, kSettingForceSuits | kSettingSuitsOrForced)) return 0;
    const auto sizeX = static_cast<uint32_t>(link.sharedState->sizeX);
    const auto sizeY = static_cast<uint32_t>(link.sharedState->sizeY);
    if (integerBlock != nullptr) {
        const auto parameters = MatrixParameters(integerBlock, sizeX, sizeY);
        if (SendCommand(link, record, CommandCode::IntegerMatrix, parameters.data(), parameters.size()) == 0)
            return 0;
    }
    if (floatBlock != nullptr) {
        const auto parameters = MatrixParameters(floatBlock, sizeX, sizeY);
        if (SendCommand(link, record, CommandCode::FloatMatrix, parameters.data(), parameters.size()) == 0)
            return 0;
    }
    return 1;
}

int32_t SendModeByte(const ControllerLink& link, const _tvSDev* record, int32_t force) {
    DeviceLock lock(link.devices.deviceMutex.value);
    record = lock.Held() ? CommandTarget(link, record) : nullptr;
    if (record == nullptr) return 0;
    if (!SettingSet(link, kSettingMasterSwitch)) return 0;
    if (force == 0 && !SettingSet(link, kSettingModeAllowed)) return 0;
    uint8_t parameter = 0;
    if (!ModeParameter(link.sharedState->modeSelect, parameter)) return 0;
    return SendCommand(link, record, CommandCode::ModeByte, &parameter, 1);
}

int32_t SendFeatureSwitch(const ControllerLink& link, const _tvSDev* record, int32_t on, int32_t second) {
    DeviceLock lock(link.devices.deviceMutex.value);
    record = lock.Held() ? CommandTarget(link, record) : nullptr;
    if (record == nullptr) return 0;
    const int32_t kind = LookupProductKind(record->productId);
    if (kind != 3 && kind != 4) return 0;
    const uint8_t parameter = FeatureSwitchParameter(on != 0, second != 0);
    return SendCommand(link, record, CommandCode::FeatureSwitch, &parameter, 1);
}

void SwitchFeaturesOff(const ControllerLink& link, const ReportChannel& channel) {
    if (!SettingSet(link, kSettingFeature1Held | kSettingFeature2Held) || !channel.IsOpen()) return;
    DeviceLock lock(link.devices.deviceMutex.value);
    if (!lock.Held()) return;
    _tvSDev* record = nullptr;
    if (link.devices.FindDevice(channel.Path(), -1, -1, &record) < 0) return;
    if (SettingSet(link, kSettingFeature1Held)) SendFeatureSwitch(link, record, 0, 0);
    if (SettingSet(link, kSettingFeature2Held)) SendFeatureSwitch(link, record, 0, 1);
}

ProductKindFit EvaluateProductKind(const ControllerLink& link, int32_t productId, int32_t osCode) {
    const int32_t kind = LookupProductKind(productId);
    ProductKindFit fit{};
    fit.suits = ProductKindSuitsOs(kind, osCode) ? 1 : 0;
    fit.suitsOrForced = SettingSet(link, kSettingForceSuits) ? 1 : fit.suits;
    fit.notKindFive = kind != 5 ? 1 : 0;
    return fit;
}

int32_t CurrentKindSuitsOs(const ControllerLink& link) {
    const _tvSDev* current = link.currentDevice;
    if (current == nullptr || current->isHid == 0) return 0;
    return EvaluateProductKind(link, current->productId, link.osVersionCode).suits;
}

int32_t CurrentKindMisfitsOs(const ControllerLink& link) {
    const _tvSDev* current = link.currentDevice;
    if (current == nullptr || current->isHid == 0) return 0;
    return EvaluateProductKind(link, current->productId, link.osVersionCode).suits != 0 ? 0 : 1;
}
