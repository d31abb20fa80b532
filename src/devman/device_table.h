// The device table's records: one _tvSDev per device interface of interest
// (an HID interface of a controller, or one pipe of the vendor driver), the
// filter records that choose HID devices, and the table that keeps the
// records together with the pool of their strings and where each record's
// device is plugged in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "os/guid.h"
#include "os/hid_bus.h"
#include "support/oc_vect.h"

// The capabilities in a device record, laid out as Windows' HIDP_CAPS: what
// os::HidCaps tells, field by field. All zero for a vendor pipe.
struct DeviceRecordCaps {
    uint16_t usage;                      // offset 0
    uint16_t usagePage;                  // offset 2
    uint16_t inputReportByteLength;      // offset 4
    uint16_t outputReportByteLength;     // offset 6
    uint16_t featureReportByteLength;    // offset 8
    // Reserved by Windows and always 0 here; they keep the counts behind
    // them at the offsets where other tools read them.
    uint16_t reserved[17];               // offset 10
    uint16_t numberLinkCollectionNodes;  // offset 44
    uint16_t numberInputButtonCaps;      // offset 46
    uint16_t numberInputValueCaps;       // offset 48
    uint16_t numberInputDataIndices;     // offset 50
    uint16_t numberOutputButtonCaps;     // offset 52
    uint16_t numberOutputValueCaps;      // offset 54
    uint16_t numberOutputDataIndices;    // offset 56
    uint16_t numberFeatureButtonCaps;    // offset 58
    uint16_t numberFeatureValueCaps;     // offset 60
    uint16_t numberFeatureDataIndices;   // offset 62
};
static_assert(offsetof(DeviceRecordCaps, featureReportByteLength) == 8);
static_assert(offsetof(DeviceRecordCaps, reserved) == 10);
static_assert(offsetof(DeviceRecordCaps, numberLinkCollectionNodes) == 44);
static_assert(offsetof(DeviceRecordCaps, numberFeatureDataIndices) == 62);
static_assert(sizeof(DeviceRecordCaps) == 64);

// The record's capabilities of an interface with the capabilities `caps`.
inline DeviceRecordCaps RecordCaps(const os::HidCaps& caps) {
    DeviceRecordCaps record{};
    record.usage = caps.usage;
    record.usagePage = caps.usagePage;
    record.inputReportByteLength = caps.inputReportByteLength;
    record.outputReportByteLength = caps.outputReportByteLength;
    record.featureReportByteLength = caps.featureReportByteLength;
    record.numberLinkCollectionNodes = caps.linkCollectionNodes;
    record.numberInputButtonCaps = caps.input.buttonCaps;
    record.numberInputValueCaps = caps.input.valueCaps;
    record.numberInputDataIndices = caps.input.dataIndices;
    record.numberOutputButtonCaps = caps.output.buttonCaps;
    record.numberOutputValueCaps = caps.output.valueCaps;
    record.numberOutputDataIndices = caps.output.dataIndices;
    record.numberFeatureButtonCaps = caps.feature.buttonCaps;
    record.numberFeatureValueCaps = caps.feature.valueCaps;
    record.numberFeatureDataIndices = caps.feature.dataIndices;
    return record;
}

// One device interface. Plain data: the table copies and moves it bytewise.
struct _tvSDev {
    int32_t vendorId;
    int32_t productId;            // 1 for a vendor pipe
    int32_t isHid;
    int32_t canRead;
    int32_t canWrite;
    int32_t hasContactWidth;      // the input reports carry a Digitizers Width value
    int32_t inputReportLength;    // bytes, report id included; 0 for a pipe
    int32_t outputReportLength;
    os::Guid interfaceClass;
    uint32_t devInst;
    int32_t pathOffset;           // in DeviceTable::namePool; -1 = none
    int32_t descriptionOffset;    // right behind the path; -1 = none
    DeviceRecordCaps caps;        // all zero for a pipe
};
// Other tools of the family read records laid out this way.
static_assert(sizeof(_tvSDev) == 124);

// One filter entry: HID devices of this vendor and product (0 = any) are of interest.
struct _tvSDevVIDPID {
    int32_t vendorId;
    int32_t productId;
};

// Where a record's device is plugged in and the serial number it tells,
// kept beside the record rather than in it: other tools read records of
// exactly the _tvSDev layout. Empty texts: not known, none.
struct DeviceRecordPlace {
    std::string location;      // os::DeviceInterfaceList::DeviceLocation
    std::string serialNumber;  // os::HidDevice::SerialNumber; always empty for a pipe
};

// The records in the order they were added, and the pool holding each
// record's path and, right behind it, its description, each ending in one
// zero byte, in the same order as the records. `places` holds one entry per
// record at the record's index, moved with it; a record that was put into
// `records` by other means than the scan has none (an entry past the end of
// `places`, or an empty one).
struct DeviceTable {
    OCVect<_tvSDev> records;
    OCVect<char> namePool;
    std::vector<DeviceRecordPlace> places;

    // Releases the records, their strings and their places.
    void Clear() {
        records.FreeStorage();
        namePool.FreeStorage();
        places.clear();
    }
};

// The device interface class of the vendor pipe driver's devices.
constexpr os::Guid PipeInterfaceClass = {0xE6EF7DCD, 0x1795, 0x4A08, {0x9F, 0xBF, 0xAA, 0x78, 0x42, 0x3C, 0x26, 0xF0}};

// Appends `n` elements to `vector`, growing its storage when it is full.
// Returns false, leaving it as it was, when the count would pass 2^31; a
// failed allocation throws std::bad_alloc.
template <typename T>
bool AppendElements(OCVect<T>& vector, const T* elements, uint32_t n) {
    const uint64_t needed = uint64_t{vector.count} + n;
    if (needed > (uint64_t{1} << 31)) return false;
    if (needed > vector.capacity && vector.Reserve(static_cast<uint32_t>(needed)) == nullptr) return false;
    vector.MoveElements(vector.data + vector.count, elements, n);
    vector.count = static_cast<uint32_t>(needed);
    return true;
}
