// The commands the device manager sends to a touch controller in normal
// mode (never to one in download mode), their preconditions in `settings`, and the product kind rules that
// decide them. Every command holds the device mutex from start to end, goes
// through deviceChannel for the current device and through a channel of its
// own for any other record, and is one output report of the record's
// output report length.
#include <cstdint>

#include "devman/product_kind.h"
#include "devman/tv_dev_man.h"

int32_t tvCTavikDevMan::SendCommand(const _tvSDev* record, CommandCode code, const void* parameters,
                                    uint32_t parameterSize) {
    // A controller in download mode speaks the bootloader's protocol: a
    // command would reach it as a bootloader report in the middle of an
    // update, whatever the settings of other tools ask for.
    if (record->outputReportLength <= 0 || record->productId == kBootloaderProductId) return 0;
    const auto length = static_cast<uint32_t>(record->outputReportLength);
    ReportChannel temporary;
    ReportChannel* channel = &deviceChannel;
    if (record != currentDevice) {
        channel = &temporary;
        if (temporary.Open(DevicePath(record), os::DeviceAccess::Write, true) == 0) return 0;
    }
    if (AssembleCommandReport(reportBuffer, length, code, parameters, parameterSize) == 0) return 0;
    uint32_t written = 0;
    return channel->Write(reportBuffer.data, length, written) != 0 && written == length ? 1 : 0;
}

int32_t tvCTavikDevMan::SendOsCode(const _tvSDev* record) {
    DeviceLock lock(deviceMutex.value);
    if (record == nullptr) record = currentDevice;
    if (!lock.Held() || record == nullptr || record->isHid == 0) return 0;
    if (!SettingSet(kSettingMasterSwitch)) return 0;
    const uint8_t parameter = OsCodeParameter(osVersionCode);
    return SendCommand(record, CommandCode::OsCode, &parameter, parameter != 0 ? 1 : 0);
}

int32_t tvCTavikDevMan::SendMatrices(const int32_t* integerBlock, const float* floatBlock, const _tvSDev* record,
                                     int32_t force) {
    DeviceLock lock(deviceMutex.value);
    if (record == nullptr) record = currentDevice;
    if (!lock.Held() || record == nullptr || record->isHid == 0) return 0;
    if (!SettingSet(kSettingMasterSwitch)) return 0;
    if (force == 0 && !SettingSet(kSettingForceSuits | kSettingSuitsOrForced)) return 0;
    const auto sizeX = static_cast<uint32_t>(sharedState->sizeX);
    const auto sizeY = static_cast<uint32_t>(sharedState->sizeY);
    if (integerBlock != nullptr) {
        const auto parameters = MatrixParameters(integerBlock, sizeX, sizeY);
        if (SendCommand(record, CommandCode::IntegerMatrix, parameters.data(), parameters.size()) == 0) return 0;
    }
    if (floatBlock != nullptr) {
        const auto parameters = MatrixParameters(floatBlock, sizeX, sizeY);
        if (SendCommand(record, CommandCode::FloatMatrix, parameters.data(), parameters.size()) == 0) return 0;
    }
    return 1;
}

int32_t tvCTavikDevMan::SendModeByte(const _tvSDev* record, int32_t force) {
    DeviceLock lock(deviceMutex.value);
    if (record == nullptr) record = currentDevice;
    if (!lock.Held() || record == nullptr || record->isHid == 0) return 0;
    if (!SettingSet(kSettingMasterSwitch)) return 0;
    if (force == 0 && !SettingSet(kSettingModeAllowed)) return 0;
    uint8_t parameter = 0;
    if (!ModeParameter(sharedState->modeSelect, parameter)) return 0;
    return SendCommand(record, CommandCode::ModeByte, &parameter, 1);
}

int32_t tvCTavikDevMan::SendFeatureSwitch(const _tvSDev* record, int32_t on, int32_t second) {
    DeviceLock lock(deviceMutex.value);
    if (record == nullptr) record = currentDevice;
    if (!lock.Held() || record == nullptr || record->isHid == 0) return 0;
    const int32_t kind = LookupProductKind(record->productId);
    if (kind != 3 && kind != 4) return 0;
    const uint8_t parameter = FeatureSwitchParameter(on != 0, second != 0);
    return SendCommand(record, CommandCode::FeatureSwitch, &parameter, 1);
}

void tvCTavikDevMan::SwitchFeaturesOff(const ReportChannel& channel) {
    if (!SettingSet(kSettingFeature1Held | kSettingFeature2Held) || !channel.IsOpen()) return;
    DeviceLock lock(deviceMutex.value);
    if (!lock.Held()) return;
    _tvSDev* record = nullptr;
    if (FindDevice(channel.Path(), -1, -1, &record) < 0) return;
    if (SettingSet(kSettingFeature1Held)) SendFeatureSwitch(record, 0, 0);
    if (SettingSet(kSettingFeature2Held)) SendFeatureSwitch(record, 0, 1);
}

ProductKindFit tvCTavikDevMan::EvaluateProductKind(int32_t productId, int32_t osCode) const {
    const int32_t kind = LookupProductKind(productId);
    ProductKindFit fit{};
    fit.suits = ProductKindSuitsOs(kind, osCode) ? 1 : 0;
    fit.suitsOrForced = SettingSet(kSettingForceSuits) ? 1 : fit.suits;
    fit.notKindFive = kind != 5 ? 1 : 0;
    return fit;
}

int32_t tvCTavikDevMan::CurrentKindSuitsOs() const {
    if (currentDevice == nullptr || currentDevice->isHid == 0) return 0;
    return EvaluateProductKind(currentDevice->productId, osVersionCode).suits;
}

int32_t tvCTavikDevMan::CurrentKindMisfitsOs() const {
    if (currentDevice == nullptr || currentDevice->isHid == 0) return 0;
    return EvaluateProductKind(currentDevice->productId, osVersionCode).suits != 0 ? 0 : 1;
}
