// The device manager's life cycle, its service thread with the request
// codes, the replies and notifications, the arrival commands, and after a
// scan the selection of the current device and the publishing of its
// identity. The commands themselves, the identity reads and the choice of
// records are functions of their own files.
#include "devman/tv_dev_man.h"

#include <cstring>

#include "devman/interface_choice.h"
#include "devman/maker_vendor_id.h"
#include "devman/product_kind.h"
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
    {
        // Without the mutex the request stays where it is, event set, and is
        // looked at again.
        DeviceLock lock(deviceMutex.value);
        if (!lock.Held()) return;
        code = ServeHeldRequest();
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
        case kRequestGetInputDevice: ReplyWithRecord(code); break;
        default: break;
    }
}

uint16_t tvCTavikDevMan::ServeHeldRequest() {
    const CommandChannel& request = *cmdOut.Channel();
    const auto code = static_cast<uint16_t>(ReadChannelWord(request) & 0xFFFFu);
    const int8_t paramA = request.paramA;
    const int8_t paramB = request.paramB;
    switch (code) {
        case kRequestApply:
        case kRequestApplyToo: ApplyRequests(); break;
        case kRequestSwitchFeature: SendFeatureSwitch(nullptr, paramA != 0, paramB != 0); break;
        case kRequestFindProductInterface: {
            // The reply keeps the mutex through its wait, so the client
            // cannot acknowledge it: the wait runs its full 100 ms.
            if (const _tvSDev* found = ProductInterfaceAnswer(paramB != 0)) Reply(kRequestFindProductInterface, found);
            break;
        }
        default: break;
    }
    return code;
}

void tvCTavikDevMan::ReplyWithRecord(uint16_t code) {
    uint32_t start = 0;
    bool sent = false;
    {
        DeviceLock lock(deviceMutex.value);
        if (!lock.Held()) return;
        const _tvSDev* record = code == kRequestFindTouchInterface ? FindFirstTouchDevice()
                                : code == kRequestGetCurrentDevice ? currentDevice
                                                                   : currentInputDevice;
        sent = SendReply(code, record, start);
    }
    // The wait runs without the mutex, so the client can acknowledge.
    if (sent) AwaitAcknowledgement(cmdIn, start);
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

void tvCTavikDevMan::SelectHidInterfaces() {
    const InterfaceChoice choice = ChooseHidInterfaces(deviceTable);
    if (choice.command == nullptr) {
        // HID records without a command interface serve nobody: publish "no
        // device" rather than the one that has gone.
        SwitchFeaturesOff(deviceChannel);
        ForgetCurrentDevice();
        return;
    }

    currentDevice = choice.command;
    uint32_t flags = kDeviceFlagHidCurrent;
    if (CurrentKindSuitsOs() != 0) flags |= kDeviceFlagKindSuits;
    if (CurrentKindMisfitsOs() != 0) flags |= kDeviceFlagKindMisfits;
    if (SamePathIgnoringCase(DevicePath(choice.command), deviceChannel.Path())) {
        PublishDevice(choice.command->productId, flags);
    } else {
        TakeUpArrivedDevice(*choice.command, flags);
    }

    currentInputDevice = choice.input;
    if (choice.input != nullptr && !SamePathIgnoringCase(DevicePath(choice.input), inputChannel.Path()))
        inputChannel.Open(DevicePath(choice.input), os::DeviceAccess::Write, true);
}

void tvCTavikDevMan::TakeUpArrivedDevice(const _tvSDev& command, uint32_t deviceFlags) {
    SwitchFeaturesOff(deviceChannel);
    deviceChannel.Open(DevicePath(&command), os::DeviceAccess::Write, true);
    currentProductKind = LookupProductKind(command.productId);
    // The identity goes out with the arrival, before the selection's
    // commands and its StateChanged take their time.
    PublishArrival(command.productId, deviceFlags);
    const ProductKindFit fit = EvaluateProductKind(command.productId, osVersionCode);
    uint32_t kindBits = 0;
    if (fit.notKindFive != 0) kindBits |= kSettingNotKindFive;
    if (fit.suitsOrForced != 0) kindBits |= kSettingSuitsOrForced | kSettingModeAllowed;
    ReplaceSharedBits(sharedState->settings, kSettingKindBits, kindBits);
    SendMatrices(sharedState->matrixInt, sharedState->matrixFloat, nullptr, 0);
    SendModeByte(nullptr, 0);
    if (SettingSet(kSettingFeature1Held)) SendFeatureSwitch(nullptr, 1, 0);
    if (SettingSet(kSettingFeature2Held)) SendFeatureSwitch(nullptr, 1, 1);
    NotifyStateChanged();
}

void tvCTavikDevMan::SelectPipeInterfaces() {
    const InterfaceChoice choice = ChoosePipeInterfaces(deviceTable);
    if (choice.command == nullptr) {
        SwitchFeaturesOff(deviceChannel);
        ForgetCurrentDevice();
        return;
    }
    SwitchFeaturesOff(deviceChannel);
    if (currentDevice != choice.command) NotifyStateChanged();
    currentDevice = choice.command;
    deviceChannel.Close();
    PublishDevice(choice.command->productId, 0);
    EmptyIdentityTexts();
    ClearSharedBits(sharedState->settings, kSettingKindBits);

    // Without a read pipe there is no input device: the one before lies in
    // the table as it was, which this scan changed.
    currentInputDevice = choice.input;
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

    DeviceIdentity identity;
    if (!ReadIdentity(hidLibrary, deviceChannel, *currentDevice, currentProductKind, identity)) return;
    published.SetIdentity(identity.manufacturer, identity.product, identity.version);
    PublishIdentity(identity.manufacturer, identity.product, identity.version);
}

void tvCTavikDevMan::PublishArrival(int32_t productId, uint32_t deviceFlags) {
    DeviceIdentity identity;
    bool changed = false;
    if (ReadIdentity(hidLibrary, deviceChannel, *currentDevice, currentProductKind, identity)) {
        published.SetIdentity(identity.manufacturer, identity.product, identity.version);
        changed = WriteIdentityTexts(*sharedState, identity.manufacturer, identity.product, identity.version);
    }
    PublishDevice(productId, deviceFlags);
    if (changed) NotifyStateChanged();
}

void tvCTavikDevMan::PublishIdentity(const char* manufacturer, const char* product, const char* version) {
    // One announcement covers any change of the three.
    if (WriteIdentityTexts(*sharedState, manufacturer, product, version)) NotifyStateChanged();
}
