// The device manager's life cycle, its service thread with the request
// codes, the replies and notifications, the arrival commands and the
// reselection after a scan. Selection and identity are in
// device_identity.cpp, the controller commands in controller_commands.cpp.
#include "devman/tv_dev_man.h"

#include <cstring>

#include "devman/maker_vendor_id.h"
#include "os/event.h"
#include "support/timeline.h"

namespace {

constexpr uint32_t kRequestWaitMs = 100;

}  // namespace

ManagerObjectNames ManagerObjectNames::Tagged(const std::string& tag) {
    ManagerObjectNames names;
    names.stateBlock += tag;
    names.cmdOut += tag;
    names.cmdIn += tag;
    names.deviceMutex += tag;
    return names;
}

int32_t OsVersionCodeFor(const os::OsVersion& version) {
    using Source = os::OsVersion::Source;
    if (version.source == Source::Failed) return 0;
    if (version.source == Source::Fixed) return version.fixedCode;
    const uint32_t major = version.majorVersion;
    const uint32_t minor = version.minorVersion;
    if (version.platformId == 1 && major == 4) {
        if (minor == 0) return 1;
        if (minor == 10) return 2;
        if (minor == 90) return 3;
    }
    if (version.platformId == 2) {
        if (major == 3 && minor == 51) return 4;
        if (major == 4 && minor == 0) return 5;
        if (major == 5 && minor == 0) return 6;
        if (major == 5 && minor == 1) return 7;
        if (major == 5 && minor == 2) {
            if (version.serverR2) return 9;
            constexpr uint8_t kWorkstation = 1;
            return version.productType == kWorkstation && version.nativeX64 ? 7 : 8;
        }
        if (major == 6 && minor == 0) return 11;
        if (major == 6 && minor == 1) return 13;
    }
    return 7;
}

tvCTavikDevMan::tvCTavikDevMan(const ManagerObjectNames& names) : tvCDevice(names.deviceMutex.c_str()) {
    // Zeroing the channels and writing the defaults are writes to shared
    // blocks, so they happen under the device mutex like every other.
    DeviceLock lock(deviceMutex.value);
    if (!lock.Held()) {
        constructionError =
            "the device mutex " + names.deviceMutex + " is held by another process that does not let it go";
        return;
    }
    if (OpenNamedBlock(cmdOut, names.cmdOut, kCommandChannelSize, true) == 0) {
        constructionError = "cannot open the request channel " + names.cmdOut + " or its event";
        return;
    }
    std::memset(cmdOut.view, 0, kCommandChannelSize);
    if (OpenNamedBlock(cmdIn, names.cmdIn, kCommandChannelSize, true) == 0) {
        constructionError = "cannot open the reply channel " + names.cmdIn + " or its event";
        return;
    }
    std::memset(cmdIn.view, 0, kCommandChannelSize);
    if (OpenNamedBlock(stateBlock, names.stateBlock, kStateBlockSize, false) == 0) {
        constructionError = "cannot open the state block " + names.stateBlock;
        return;
    }
    sharedState = static_cast<SharedDeviceState*>(stateBlock.view);
    if (stateBlock.createdNew == 1) {
        WriteDefaultState(*sharedState);
        NotifyStateChanged();
    }
    const os::OsVersion version = os::QueryOsVersion();
    osVersionCode = OsVersionCodeFor(version);
    osVersionProblem = version.problem;
    ready = true;
}

tvCTavikDevMan::~tvCTavikDevMan() {
    // The service thread first: a restart request (5) it serves would start
    // a new scanner after the one stopped here.
    service.Stop();
    MarkTimeline(TimelineMark::ServiceStopped);
    StopManager();
    reportBuffer.FreeStorage();
    // The scanner has ended; the base's destructor finds it stopped. The
    // blocks close in the order cmdIn, cmdOut, state block; the members that
    // remain (service, the channels) then go in reverse declaration order.
    CloseNamedBlock(cmdIn);
    CloseNamedBlock(cmdOut);
    sharedState = nullptr;
    CloseNamedBlock(stateBlock);
}

int32_t tvCTavikDevMan::QueryOsVersionCode() { return OsVersionCodeFor(os::QueryOsVersion()); }

int32_t tvCTavikDevMan::StartManager() {
    if (!ready) return 0;
    // A running scanner keeps its table: emptying it would leave the current
    // devices pointing at freed records.
    if (scanner.running == 0) {
        DeviceLock lock(deviceMutex.value);
        deviceTable.Clear();
        FilterMakerDevices();
    }
    if (scanner.running == 0 && scanner.Start(&tvCDevice::ScanLoop, static_cast<tvCDevice*>(this)) == 0) return 0;
    if (service.running == 0 && service.Start(&tvCTavikDevMan::ServiceLoop, this) == 0) return 0;
    return 1;
}

void tvCTavikDevMan::StopManager() {
    if (scanner.running == 0) return;
    // The scanner is asked first: one in its pause ends now, rather than
    // waiting out the StateChanged below for the mutex and then scanning a
    // table that is about to go.
    scanner.RequestStop();
    {
        DeviceLock lock(deviceMutex.value);
        if (lock.Held()) ForgetCurrentDevice();
    }
    scanner.Stop();
    MarkTimeline(TimelineMark::ScannerStopped);
    DeviceLock lock(deviceMutex.value);
    // A scan that ran between the two locks may have selected a device
    // again; the records go now, so the selection goes with them. Without
    // the mutex the block is not written, but the selection goes all the
    // same: the records are this process's own, and no thread of it that
    // reads them runs now (the scanner has ended, the service thread is the
    // caller or has ended).
    if (lock.Held() && (currentDevice != nullptr || currentInputDevice != nullptr)) ForgetCurrentDevice();
    LetGoOfCurrentDevice();
    filters.FreeStorage();
    deviceTable.Clear();
    RecordListing();
}

void tvCTavikDevMan::LetGoOfCurrentDevice() {
    currentDevice = nullptr;
    currentInputDevice = nullptr;
    deviceChannel.Close();
    inputChannel.Close();
    published.Forget();
}

void tvCTavikDevMan::ForgetCurrentDevice() {
    LetGoOfCurrentDevice();
    PublishDevice(0, 0);
    EmptyIdentityTexts();
    NotifyStateChanged();
}

void tvCTavikDevMan::EmptyIdentityTexts() {
    WriteSharedText(sharedState->manufacturer, {});
    WriteSharedText(sharedState->product, {});
    WriteSharedText(sharedState->version, {});
    published.SetIdentity({}, {}, {});
}

void tvCTavikDevMan::PublishDevice(int32_t productId, uint32_t deviceFlags) {
    WriteSharedField(sharedState->currentProductId, productId);
    ReplaceSharedBits(sharedState->deviceFlags, kDeviceFlagBits, deviceFlags);
    published.SetDevice(productId, deviceFlags);
}

void tvCTavikDevMan::RecordListing() {
    std::vector<ListedInterface> interfaces = ListInterfaces();
    const char* current = currentDevice != nullptr ? DevicePath(currentDevice) : nullptr;
    const _tvSDev* command = ProductInterfaceAnswer(true);
    const char* commandPath = command != nullptr ? DevicePath(command) : nullptr;
    published.SetInterfaces(std::move(interfaces), current == nullptr ? "" : current,
                            commandPath == nullptr ? "" : commandPath);
    MarkTimeline(TimelineMark::ListingPublished);
    if (listingListener) listingListener();
}

int32_t tvCTavikDevMan::ServiceLoop(WorkerThread& holder, void* context) {
    auto* manager = static_cast<tvCTavikDevMan*>(context);
    for (;;) {
        // The control handles are looked at first; then a pause or stop of
        // this thread ends the wait for a request at once, so that stopping
        // the manager does not wait out the request wait.
        switch (holder.WaitForControlOr(manager->cmdOut.event, kRequestWaitMs)) {
            case WorkerThread::ControlOrOther::Control: return 1;
            case WorkerThread::ControlOrOther::Other: manager->ServeRequest(); break;
            case WorkerThread::ControlOrOther::TimedOut: break;
        }
    }
}

void tvCTavikDevMan::ServeRequest() {
    uint16_t code = 0;
    int8_t paramA = 0;
    int8_t paramB = 0;
    {
        // Without the mutex the request stays where it is, event set, and is
        // looked at again.
        DeviceLock lock(deviceMutex.value);
        if (!lock.Held()) return;
        const CommandChannel& request = *cmdOut.Channel();
        code = static_cast<uint16_t>(ReadChannelWord(request) & 0xFFFFu);
        paramA = request.paramA;
        paramB = request.paramB;
        switch (code) {
            case kRequestApply:
            case kRequestApplyToo: ApplyRequests(); break;
            case kRequestSwitchFeature: SendFeatureSwitch(nullptr, paramA != 0, paramB != 0); break;
            case kRequestFindProductInterface: {
                // The reply keeps the mutex through its wait, so the client
                // cannot acknowledge it: the wait runs its full 100 ms.
                if (const _tvSDev* found = ProductInterfaceAnswer(paramB != 0))
                    Reply(kRequestFindProductInterface, found);
                break;
            }
            default: break;
        }
        // Requests 5 to 8 are acknowledged before the work: a restart waits for
        // the scanner, which needs the mutex, and a reply waits for the
        // client, which acknowledges under the mutex.
        Acknowledge(deviceMutex.value, cmdOut);
    }

    switch (code) {
        case kRequestRestartScan:
            StopManager();
            StartManager();
            break;
        case kRequestFindTouchInterface:
        case kRequestGetCurrentDevice:
        case kRequestGetInputDevice: {
            uint32_t start = 0;
            bool sent = false;
            {
                DeviceLock lock(deviceMutex.value);
                if (!lock.Held()) break;
                const _tvSDev* record = code == kRequestFindTouchInterface ? FindFirstTouchDevice()
                                        : code == kRequestGetCurrentDevice ? currentDevice
                                                                           : currentInputDevice;
                sent = SendReply(code, record, start);
            }
            // The wait runs without the mutex, so the client can acknowledge.
            if (sent) AwaitAcknowledgement(cmdIn, start);
            break;
        }
        default: break;
    }
}

const _tvSDev* tvCTavikDevMan::ProductInterfaceAnswer(bool commandInterface) const {
    const _tvSDev* found = FindProductInterface(commandInterface);
    if (found == nullptr || currentInputDevice == nullptr || found->productId != currentInputDevice->productId)
        return nullptr;
    return found;
}

const _tvSDev* tvCTavikDevMan::FindProductInterface(bool commandInterface) const {
    for (uint32_t i = deviceTable.records.count; i-- > 0;) {
        const _tvSDev& record = deviceTable.records.data[i];
        if (record.isHid != 1 || record.canRead != 1) continue;
        const bool matches = commandInterface ? record.canWrite == 1 && record.inputReportLength > 60
                                              : record.canWrite == 0 && record.inputReportLength == 14 &&
                                                    record.outputReportLength == 0;
        if (matches) return &record;
    }
    return nullptr;
}

void tvCTavikDevMan::Reply(uint16_t code, const _tvSDev* record) {
    uint32_t start = 0;
    if (SendReply(code, record, start)) AwaitAcknowledgement(cmdIn, start);
}

bool tvCTavikDevMan::SendReply(uint16_t code, const _tvSDev* record, uint32_t& start) {
    if (record == nullptr) return false;
    const char* path = DevicePath(record);
    if (!WriteReply(*cmdIn.Channel(), code, path == nullptr ? "" : path,
                    static_cast<uint16_t>(record->inputReportLength)))
        return false;
    start = BeginSignal(cmdIn);
    return true;
}

void tvCTavikDevMan::NotifyStateChanged() {
    WriteChannelCode(*cmdIn.Channel(), kNotifyStateChanged);
    os::SetEventObject(cmdIn.event);
    if (stateListener) stateListener(*sharedState);
    Signal(cmdIn, true);
}

void tvCTavikDevMan::ApplyRequests() {
    if (currentDevice != nullptr && deviceChannel.IsOpen()) {
        if (SettingSet(kSettingRequestDefaults)) SendMatrices(kDefaultMatrixInt, kDefaultMatrixFloat, nullptr, 0);
        if (SettingSet(kSettingRequestMatrices))
            SendMatrices(sharedState->matrixInt, sharedState->matrixFloat, nullptr, 0);
        if (SettingSet(kSettingRequestMode)) SendModeByte(nullptr, 0);
    }
    ClearSharedBits(sharedState->settings, kSettingRequestBits);
}

void tvCTavikDevMan::OnDeviceAdded(_tvSDev* record) {
    if (record->isHid == 0 || record->canWrite == 0 || record->outputReportLength <= 60) return;
    const ProductKindFit fit = EvaluateProductKind(record->productId, osVersionCode);
    const bool sendOs = fit.notKindFive != 0 && SettingSet(kSettingSendOsOnArrival);
    if (SettingSet(kSettingFeature1Held | kSettingFeature2Held)) {
        // While the LED test tool holds a feature, the OS code goes out even
        // with the master switch off; the switch is off again afterwards.
        SetSharedBits(sharedState->settings, kSettingMasterSwitch);
        if (sendOs) SendOsCode(record);
        ClearSharedBits(sharedState->settings, kSettingMasterSwitch);
    } else if (sendOs) {
        SendOsCode(record);
    }
    if (fit.suitsOrForced != 0) {
        if (SettingSet(kSettingMatricesOnArrival))
            SendMatrices(sharedState->matrixInt, sharedState->matrixFloat, record, 1);
        if (SettingSet(kSettingModeOnArrival)) SendModeByte(record, 1);
    }
}

void tvCTavikDevMan::OnScanEnd() {
    if (addedCount == 0 && removedCount == 0) {
        RefreshIdentity();
        return;
    }
    EmptyIdentityTexts();
    if (deviceTable.records.count == 0) {
        ForgetCurrentDevice();
    } else if (deviceTable.records.data[deviceTable.records.count - 1].isHid != 0) {
        SelectHidInterfaces();
    } else {
        SelectPipeInterfaces();
    }
    RecordListing();
    RefreshIdentity();
}
