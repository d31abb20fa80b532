// tvCDevice: the device table of the touch device manager and the scanner
// that keeps it in step with the devices present. The scanner thread polls:
// one scan (an HID pass over the maker's HID interfaces, a pass over the
// vendor pipe driver's interfaces, and a sweep of the records not found
// again), then a pause of scanIntervalMs, which a device node's arrival or
// removal (os/device_node_watch.h) ends early. A scan costs in proportion to the
// interfaces present; a new record also gets where its device is plugged
// in and its serial number. Every change is told to the derived
// class through the four virtual operations, always on the scanner thread
// with the device mutex held.
//
// The device mutex is machine-wide and re-entrant for its owner; every
// reader and writer of the table holds it (DeviceLock). Record pointers
// handed out point into the table and stay valid only until it next changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devman/device_table.h"
#include "devman/published_device.h"
#include "os/device_interface_list.h"
#include "os/hid_bus.h"
#include "support/oc_hand.h"
#include "support/oc_vect.h"
#include "support/worker_thread.h"

// The machine-wide device mutex's name.
constexpr const char* kDeviceMutexName = "Global\\tvCDevice_Mutex{1CB5FF4C-4AF2-4648-BA56-453B55E9E132}";

// How long a thread waits for the device mutex before it gives up. Any
// local process may take the machine-wide mutex and keep it; a wait without
// bound would let it stop every thread here (and a stop request with them).
// A scan, the longest legitimate hold, takes a few hundred milliseconds.
constexpr uint32_t kDeviceLockWaitMs = 2000;

// Holds the device mutex for a scope. The wait ends after `timeoutMs`; a
// mutex left by an owner that ended counts as taken. Held() is false when
// the wait ran out or the mutex cannot be taken at all (no mutex): the
// caller then touches nothing the mutex guards.
class DeviceLock {
public:
    explicit DeviceLock(os::NativeHandle mutex, uint32_t timeoutMs = kDeviceLockWaitMs);
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    bool Held() const { return held; }

private:
    os::NativeHandle mutex;
    bool held;
};

class tvCDevice {
public:
    os::HidLibrary hidLibrary;  // hid.dll and its eight entry points on Windows; not loaded = no HID pass
    OCVect<_tvSDevVIDPID> filters;
    DeviceTable deviceTable;
    OCVect<char> seen;                   // one mark per record that existed when the scan began
    OCVect<unsigned char> detailBuffer;  // reused for interface details
    int32_t scanHid = 1;
    int32_t scanVendorPipes = 1;
    int32_t scanIntervalMs = 100;
    OCHand_CloseHandle deviceMutex{nullptr};
    int32_t addedCount = 0;    // records added by the scan in progress or the last one
    int32_t removedCount = 0;  // records removed by the scan in progress or the last one
    WorkerThread scanner;

    // Loads the HID library and creates the device mutex (a process-local
    // mutex when the named one cannot be had). Scanning does not start here:
    // the owner starts `scanner` with ScanLoop and this object. A program
    // that needs a device mutex of its own beside a running manager (a test)
    // names another one.
    explicit tvCDevice(const char* mutexName = kDeviceMutexName);

    // Stops the scanner and waits for it, then releases everything. A derived
    // class must stop the scanner in its own destructor already: the scanner
    // calls its virtual operations, which are gone by the time this runs.
    ~tvCDevice();

    tvCDevice(const tvCDevice&) = delete;
    tvCDevice& operator=(const tvCDevice&) = delete;

    // From the next scan on, lists only the maker's devices: the one filter
    // MakerVendorId with any product id, in place of the filters there were.
    // Takes the device mutex.
    void FilterMakerDevices();

    // The scanner's routine, with the tvCDevice as its context: scans back to
    // back with a pause of scanIntervalMs between them, until a control
    // handle of the scanner is signalled; then returns 1. A device node
    // notice ends a pause at once, and a simulated device due back on the
    // bus ends it when it is due.
    static int32_t ScanLoop(WorkerThread& holder, void* context);

    // One scan: takes the device mutex, calls OnScanStart, runs the passes,
    // sweeps away the records not found again (from the highest index down),
    // calls OnScanEnd and releases the mutex. Does nothing when the mutex
    // cannot be taken.
    void Scan();

    // The record's path or description in the pool; null when its offset is
    // -1 or lies outside the pool.
    const char* DevicePath(const _tvSDev* record) const;
    const char* DeviceDescription(const _tvSDev* record) const;

    // Where the record's device is plugged in (os/device_interface_list.h),
    // and the serial number of its USB device (os/hid_bus.h), as the scan
    // that added it read them. Null when the record is not one of the
    // table's, has no place (it was not added by a scan) or the text is not
    // known or none. Like record pointers they stay valid until the table
    // next changes.
    const char* DeviceLocation(const _tvSDev* record) const;
    const char* DeviceSerialNumber(const _tvSDev* record) const;

    // Copies of every record as the flows compare interfaces (path,
    // product id, kind, access, report lengths, location and serial number;
    // an unknown text is empty), in table order. The caller holds the device
    // mutex.
    std::vector<ListedInterface> ListInterfaces() const;

    // The index of the first record whose path equals `path` (byte for byte,
    // letter case included) and whose report lengths equal the given ones (-1
    // = any length); -1 when none does. When found, `record` (optional)
    // receives a pointer to it.
    int32_t FindDevice(const char* path, int32_t outputReportLength, int32_t inputReportLength,
                       _tvSDev** record = nullptr);

    // The first HID record able to deliver touch reports: readable, input
    // report length at least 14 and, without contact width, 2 more than a
    // multiple of 6 (14, 20, 26 ...), with it 2 more than a multiple of 10
    // (22, 32, 42 ...). Null when there is none.
    _tvSDev* FindFirstTouchDevice();

    // Removes the record at `index`, its two strings and its place, moving the
    // later records, strings and places down; an index not below the record
    // count does nothing.
    void RemoveDevice(uint32_t index);

protected:
    // Called at the start of every scan.
    virtual void OnScanStart() = 0;
    // Called with a record just appended to the table.
    virtual void OnDeviceAdded(_tvSDev* record) = 0;
    // Called with a record that is about to be removed, still in the table.
    virtual void OnDeviceRemoved(_tvSDev* record) = 0;
    // Called after every scan, before the device mutex is released.
    virtual void OnScanEnd() = 0;

private:
    void EnumerateHidDevices();
    void EnumerateVendorPipes();

    // Whether the scan's index holds this interface already; when it does
    // and the record was there before the scan (its index below `known`),
    // marks it seen.
    bool FoundAgain(const char* path, int32_t outputReportLength, int32_t inputReportLength, uint32_t known);
    // Appends the new HID interface at `index` of `list`, described in
    // `work`, with its device's description, location and serial number.
    void AddHidRecord(os::DeviceInterfaceList& list, uint32_t index, os::HidDevice& device, _tvSDev& work,
                      const char* path);
    // Appends those of the two pipes of the selected device (read pipe first)
    // that the table does not hold yet.
    void AddNewPipes(os::DeviceInterfaceList& list, _tvSDev& work, const std::string (&pipePaths)[2],
                     uint32_t known);

    // Appends `path` and `description` to the pool, a copy of `work`, with
    // their offsets, to the records and `place` to the places; enters the
    // path into the scan's index, calls OnDeviceAdded with the record and
    // counts it. Returns false, changing nothing, when the table cannot hold
    // them.
    bool AddRecord(_tvSDev& work, const char* path, const char* description, DeviceRecordPlace place);

    // The place of `record` when it is one of the table's and has one, else null.
    const DeviceRecordPlace* PlaceOf(const _tvSDev* record) const;

    // The scan's index of the records' paths, so that finding an interface
    // again costs the same however many records there are: (hash of the
    // path, record index) for every record with a path, in ascending order.
    // Built at the start of each scan and kept in step with the records the
    // scan appends; records are removed only after the passes.
    void IndexPaths();
    void IndexPath(const char* path, uint32_t index);

    // FindDevice through the scan's index: the same record, or -1.
    int32_t FindIndexed(const char* path, int32_t outputReportLength, int32_t inputReportLength) const;

    // Size query, growing detailBuffer, fetch: the selected interface's path
    // inside detailBuffer, or null.
    const char* FetchInterfacePath(os::DeviceInterfaceList& list, bool selectDevice);

    std::vector<std::pair<size_t, uint32_t>> pathIndex;  // reused across scans
};

// A device table with nobody to tell: for a tool that scans when it wants
// to and reads the table itself. It never starts the scanner thread.
class DeviceLister final : public tvCDevice {
public:
    using tvCDevice::tvCDevice;

protected:
    void OnScanStart() override {}
    void OnDeviceAdded(_tvSDev*) override {}
    void OnDeviceRemoved(_tvSDev*) override {}
    void OnScanEnd() override {}
};
