// The scan loop and its two passes. A scan marks every record whose
// interface it finds again, appends the interfaces it has not seen before,
// and then removes the unmarked records. A known interface costs no pool,
// description, location or registry work, and is found again through the
// scan's index of paths rather than by comparing it with every record.
#include <cstring>
#include <string>
#include <utility>

#include "devman/maker_vendor_id.h"
#include "devman/shared_device_state.h"
#include "devman/tv_device.h"
#include "os/device_interface_list.h"
#include "os/device_node_watch.h"
#include "os/hid_bus.h"
#include "support/timeline.h"

namespace {

constexpr uint32_t kDescriptionBufferSize = 1024;
constexpr const char* kReadPipeSuffix = "-Dravlen\\PIPE1";
constexpr const char* kWritePipeSuffix = "-Dravlen\\PIPE0";

}  // namespace

int32_t tvCDevice::ScanLoop(WorkerThread& holder, void* context) {
    auto* device = static_cast<tvCDevice*>(context);
    // Device nodes that come or go end the pause early, so that a device's
    // arrival or removal is seen when it happens rather than at the next pass.
    const os::DeviceNodeWatch watch;
    for (;;) {
        device->Scan();
        // The pause is measured from the end of one scan to the start of the
        // next; a stop or pause request ends it at once.
        const uint32_t pauseMs = watch.WaitMs(static_cast<uint32_t>(device->scanIntervalMs));
        if (holder.WaitForControlOr(watch.Event(), pauseMs) == WorkerThread::ControlOrOther::Control) return 1;
    }
}

void tvCDevice::Scan() {
    DeviceLock lock(deviceMutex.value);
    if (!lock.Held()) return;
    MarkTimeline(TimelineMark::ScanBegins);
    OnScanStart();
    addedCount = 0;
    removedCount = 0;

    const uint32_t known = deviceTable.records.count;
    if (known == 0) {
        seen.FreeStorage();
    } else {
        // Grows only: a smaller request would make Reserve shrink it.
        if (known > seen.capacity) seen.Reserve(known);
        seen.count = known;
        std::memset(seen.data, 0, known);
    }

    IndexPaths();
    if (scanHid != 0) EnumerateHidDevices();
    if (scanVendorPipes != 0) EnumerateVendorPipes();

    // From the highest index down, so the indexes still to visit stay valid.
    for (uint32_t i = known; i-- > 0;) {
        if (seen.data[i] != 0) continue;
        OnDeviceRemoved(&deviceTable.records.data[i]);
        RemoveDevice(i);
        ++removedCount;
    }
    OnScanEnd();
    MarkTimeline(TimelineMark::ScanEnds, (addedCount & 0xFFFFu) | (removedCount << 16));
}

const char* tvCDevice::FetchInterfacePath(os::DeviceInterfaceList& list, bool selectDevice) {
    const uint32_t needed = list.DetailSize();
    if (needed == 0) return nullptr;
    if (needed > detailBuffer.capacity && detailBuffer.Reserve(needed) == nullptr) return nullptr;
    return list.FetchDetail(detailBuffer.data, detailBuffer.capacity, selectDevice);
}

namespace {

// The first filter that takes the device: its vendor id, and its product id
// unless the filter's is 0 (any product); null when none does.
const _tvSDevVIDPID* MatchingFilter(const OCVect<_tvSDevVIDPID>& filters, const os::HidAttributes& attributes) {
    for (uint32_t f = 0; f < filters.count; ++f) {
        const _tvSDevVIDPID& candidate = filters.data[f];
        if (candidate.vendorId == attributes.vendorId &&
            (candidate.productId == 0 || candidate.productId == attributes.productId))
            return &candidate;
    }
    return nullptr;
}

// Fills `work` with what the open HID interface tells of itself, with no
// strings and no device instance yet. False when its capabilities cannot be
// had.
bool DescribeHidInterface(os::HidDevice& device, const os::HidAttributes& attributes, _tvSDev& work) {
    work.vendorId = attributes.vendorId;
    work.productId = attributes.productId;
    work.isHid = 1;
    work.canRead = 0;
    work.canWrite = 0;
    work.hasContactWidth = 0;
    work.devInst = 0;
    work.pathOffset = -1;
    work.descriptionOffset = -1;
    os::HidCaps caps;
    bool hasContactWidth = false;
    if (!device.Capabilities(caps, hasContactWidth)) return false;
    work.caps = RecordCaps(caps);
    work.hasContactWidth = hasContactWidth ? 1 : 0;
    work.inputReportLength = caps.inputReportByteLength;
    work.outputReportLength = caps.outputReportByteLength;
    work.canRead = work.inputReportLength != 0 ? 1 : 0;
    work.canWrite = work.outputReportLength != 0 ? 1 : 0;
    return true;
}

// `work` as a vendor pipe of the maker, before its path and access.
void ResetPipeRecord(_tvSDev& work) {
    work.vendorId = MakerVendorId;
    work.productId = kPipeProductId;
    work.isHid = 0;
    work.hasContactWidth = 0;
    work.inputReportLength = 0;
    work.outputReportLength = 0;
    work.caps = DeviceRecordCaps{};
    work.pathOffset = -1;
    work.descriptionOffset = -1;
}

}  // namespace

bool tvCDevice::FoundAgain(const char* path, int32_t outputReportLength, int32_t inputReportLength,
                           uint32_t known) {
    const int32_t found = FindIndexed(path, outputReportLength, inputReportLength);
    if (found < 0) return false;
    if (static_cast<uint32_t>(found) < known) seen.data[found] = 1;
    return true;
}

void tvCDevice::EnumerateHidDevices() {
    if (!hidLibrary.IsLoaded()) return;
    _tvSDev work{};
    work.interfaceClass = hidLibrary.InterfaceClass();
    os::DeviceInterfaceList list;
    if (!list.Open(os::InterfaceBus::Hid, work.interfaceClass)) return;

    const uint32_t known = seen.count;
    os::HidDevice device;
    for (uint32_t i = 0; list.SelectInterface(i); ++i) {
        const char* path = FetchInterfacePath(list, false);
        if (path == nullptr) continue;
        if (!device.Open(hidLibrary, path, list.InterfaceCollection())) continue;
        os::HidAttributes attributes;
        if (!device.Attributes(attributes)) continue;
        if (MatchingFilter(filters, attributes) == nullptr) continue;
        // An interface whose capabilities cannot be had is skipped for this scan.
        if (!DescribeHidInterface(device, attributes, work)) continue;
        if (FoundAgain(path, work.outputReportLength, work.inputReportLength, known)) continue;
        AddHidRecord(list, i, device, work, path);
    }
}

void tvCDevice::AddHidRecord(os::DeviceInterfaceList& list, uint32_t index, os::HidDevice& device, _tvSDev& work,
                             const char* path) {
    char description[kDescriptionBufferSize];
    DeviceRecordPlace place;
    if (list.SelectDevice(index)) {
        work.devInst = list.DeviceInstance();
        list.DeviceDescription(description, sizeof description);
        list.DeviceLocation(place.location);
    } else {
        description[0] = '\0';
    }
    device.SerialNumber(place.serialNumber);
    AddRecord(work, path, description, std::move(place));
}

void tvCDevice::EnumerateVendorPipes() {
    _tvSDev work{};
    work.interfaceClass = PipeInterfaceClass;
    os::DeviceInterfaceList list;
    if (!list.Open(os::InterfaceBus::VendorPipe, work.interfaceClass)) return;

    const uint32_t known = seen.count;
    std::string pipePaths[2];
    for (uint32_t i = 0; list.SelectDevice(i); ++i) {
        if (!list.SelectInterface(i)) continue;
        const char* path = FetchInterfacePath(list, true);
        if (path == nullptr) continue;
        ResetPipeRecord(work);
        pipePaths[0].assign(path).append(kReadPipeSuffix);
        pipePaths[1].assign(path).append(kWritePipeSuffix);
        AddNewPipes(list, work, pipePaths, known);
    }
}

void tvCDevice::AddNewPipes(os::DeviceInterfaceList& list, _tvSDev& work, const std::string (&pipePaths)[2],
                            uint32_t known) {
    // The description and location are read only when a pipe turns out to be new.
    char description[kDescriptionBufferSize];
    DeviceRecordPlace place;
    bool descriptionRead = false;
    for (int pipe = 0; pipe < 2; ++pipe) {
        if (FoundAgain(pipePaths[pipe].c_str(), 0, 0, known)) continue;
        if (!descriptionRead) {
            list.DeviceDescription(description, sizeof description);
            list.DeviceLocation(place.location);
            descriptionRead = true;
        }
        work.devInst = list.DeviceInstance();
        work.canRead = pipe == 0 ? 1 : 0;
        work.canWrite = pipe == 0 ? 0 : 1;
        AddRecord(work, pipePaths[pipe].c_str(), description, place);
    }
}
