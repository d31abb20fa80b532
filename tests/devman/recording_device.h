// A tvCDevice for the tests: it writes down every call of the four virtual
// operations, with the counts at the end of each scan, and can fill its table
// by hand.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "devman/maker_vendor_id.h"
#include "devman/tv_device.h"

class RecordingDevice final : public tvCDevice {
public:
    ~RecordingDevice() { scanner.Stop(); }

    // Appends a record with its strings as a scan does, without telling
    // anyone; with `place`, also its place.
    _tvSDev& Add(const std::string& path, const std::string& description, int32_t input = 65, int32_t output = 65,
                 int32_t isHid = 1, int32_t hasContactWidth = 0, const DeviceRecordPlace* place = nullptr) {
        _tvSDev record{};
        record.vendorId = MakerVendorId;
        record.productId = 0x0103;
        record.isHid = isHid;
        record.canRead = input != 0;
        record.canWrite = output != 0;
        record.hasContactWidth = hasContactWidth;
        record.inputReportLength = input;
        record.outputReportLength = output;
        record.pathOffset = static_cast<int32_t>(deviceTable.namePool.count);
        AppendElements(deviceTable.namePool, path.c_str(), static_cast<uint32_t>(path.size() + 1));
        record.descriptionOffset = static_cast<int32_t>(deviceTable.namePool.count);
        AppendElements(deviceTable.namePool, description.c_str(), static_cast<uint32_t>(description.size() + 1));
        AppendElements(deviceTable.records, &record, 1);
        if (place != nullptr) {
            deviceTable.places.resize(deviceTable.records.count - 1);
            deviceTable.places.push_back(*place);
        }
        return deviceTable.records.data[deviceTable.records.count - 1];
    }

    _tvSDev& Record(uint32_t index) { return deviceTable.records.data[index]; }
    uint32_t Count() const { return deviceTable.records.count; }

    // "start", "added PATH", "removed PATH", "end ADDED REMOVED".
    std::vector<std::string> Events() {
        std::lock_guard guard(lock);
        return events;
    }
    void ClearEvents() {
        std::lock_guard guard(lock);
        events.clear();
    }
    size_t ScanCount() {
        std::lock_guard guard(lock);
        return scans;
    }

    // What OnDeviceRemoved found: the record's path, and whether the record
    // was still in the table under it.
    std::vector<std::string> removedStillInTable;

protected:
    void OnScanStart() override { Note("start"); }
    void OnDeviceAdded(_tvSDev* record) override { Note("added " + std::string(DevicePath(record))); }
    void OnDeviceRemoved(_tvSDev* record) override {
        const std::string path = DevicePath(record);
        _tvSDev* found = nullptr;
        if (FindDevice(path.c_str(), record->outputReportLength, record->inputReportLength, &found) >= 0 &&
            found == record)
            removedStillInTable.push_back(path);
        Note("removed " + path);
    }
    void OnScanEnd() override {
        Note("end " + std::to_string(addedCount) + " " + std::to_string(removedCount));
        std::lock_guard guard(lock);
        ++scans;
    }

private:
    void Note(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }

    std::mutex lock;
    std::vector<std::string> events;
    size_t scans = 0;
};
