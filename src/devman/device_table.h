// The device table's records: one _tvSDev per device interface of interest
// (an HID interface of a controller, or one pipe of the vendor driver), the
// filter records that choose HID devices, and the table that keeps the
// records together with the pool of their strings.
#pragma once

#include <cstdint>
#include <cstring>

#include "os/guid.h"
#include "os/hid_bus.h"
#include "support/oc_vect.h"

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
    os::HidCaps caps;             // all zero for a pipe
};
// Other tools of the family read records laid out this way.
static_assert(sizeof(_tvSDev) == 124);

// One filter entry: HID devices of this vendor and product (0 = any) are of interest.
struct _tvSDevVIDPID {
    int32_t vendorId;
    int32_t productId;
};

// The records in the order they were added, and the pool holding each
// record's path and, right behind it, its description, each ending in one
// zero byte, in the same order as the records.
struct DeviceTable {
    OCVect<_tvSDev> records;
    OCVect<char> namePool;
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
