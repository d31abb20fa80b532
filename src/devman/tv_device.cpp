// tvCDevice's life cycle, the device mutex, the table operations and the
// scan's index of the records' paths.
#include "devman/tv_device.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "devman/maker_vendor_id.h"
#include "os/named_mutex.h"
#include "os/wait.h"

// Keeps one device table in three parts: the records, a character pool with each record's path and
// description, and the places matched to records by index. AddRecord appends to all three, and
// RemoveDevice closes the gaps, so that offsets and indexes stay in step. Lookups run either
// straight over the records (FindDevice) or through a sorted hash index that IndexPaths builds and
// AddRecord extends through IndexPath. Apart from FilterMakerDevices, the table methods take no
// lock themselves, so the caller holds a DeviceLock during the call and while using a returned
// pointer.
DeviceLock::DeviceLock(os::NativeHandle deviceMutex, uint32_t timeoutMs) : mutex(deviceMutex) {
    const os::LockResult result = os::LockMutex(mutex, timeoutMs);
    held = result == os::LockResult::Acquired || result == os::LockResult::Abandoned;
}

DeviceLock::~DeviceLock() {
    // An abandoned mutex is owned just like an acquired one and is released here too; after a
    // timeout this thread owns nothing and must not unlock.
    if (held) os::UnlockMutex(mutex);
}

tvCDevice::tvCDevice(const char* mutexName) {
    hidLibrary.Load();
    deviceMutex.Reset(os::CreateNamedMutex(mutexName));
    // Without the shared mutex the threads of this process must still take
    // turns on the table.
    if (deviceMutex.IsEmpty()) deviceMutex.Reset(os::CreateNamedMutex(""));
}

// The members then go in reverse order of declaration: the scanner, the
// mutex, the vectors and last the HID library, which the scanner used.
tvCDevice::~tvCDevice() { scanner.Stop(); }

namespace {

// The string at `offset` in the pool, or null when the offset lies outside it.
const char* PoolString(const OCVect<char>& pool, int32_t offset) {
    // An offset equal to pool.count is refused too, because no character is stored there; with an
    // empty pool every offset gives null.
    if (offset < 0 || static_cast<uint32_t>(offset) >= pool.count) return nullptr;
    return pool.data + offset;
}

// Length of the string at `text` in the pool, never reading past its end.
uint32_t PoolStringLength(const OCVect<char>& pool, const char* text) {
    if (text == nullptr) return 0;
    // `text` must point into this pool, as the results of PoolString do, or the subtraction is
    // meaningless. Without a terminator the length is everything up to the pool's end.
    const auto rest = static_cast<size_t>(pool.data + pool.count - text);
    const void* end = std::memchr(text, 0, rest);
    return static_cast<uint32_t>(end == nullptr ? rest : static_cast<const char*>(end) - text);
}

}  // namespace

void tvCDevice::FilterMakerDevices() {
    DeviceLock lock(deviceMutex.value);
    filters.FreeStorage();
    const _tvSDevVIDPID filter{MakerVendorId, 0};
    AppendElements(filters, &filter, 1);
}

const char* tvCDevice::DevicePath(const _tvSDev* record) const {
    return record == nullptr ? nullptr : PoolString(deviceTable.namePool, record->pathOffset);
}

const char* tvCDevice::DeviceDescription(const _tvSDev* record) const {
    return record == nullptr ? nullptr : PoolString(deviceTable.namePool, record->descriptionOffset);
}

// Turns the record's address back into its index, which also selects its place. The arithmetic is
// done on integers because the pointer may belong to no table at all. An address two record sizes
// past the first gives index 2; one byte further leaves a remainder and gives null.
const DeviceRecordPlace* tvCDevice::PlaceOf(const _tvSDev* record) const {
    const OCVect<_tvSDev>& records = deviceTable.records;
    if (record == nullptr || records.data == nullptr) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(record);
    const auto first = reinterpret_cast<uintptr_t>(records.data);
    if (at < first || (at - first) % sizeof(_tvSDev) != 0) return nullptr;
    const uintptr_t index = (at - first) / sizeof(_tvSDev);
    // Both counts are tested because the places can be fewer than the records.
    if (index >= records.count || index >= deviceTable.places.size()) return nullptr;
    return &deviceTable.places[index];
}

const char* tvCDevice::DeviceLocation(const _tvSDev* record) const {
    const DeviceRecordPlace* place = PlaceOf(record);
    return place == nullptr || place->location.empty() ? nullptr : place->location.c_str();
}

const char* tvCDevice::DeviceSerialNumber(const _tvSDev* record) const {
    const DeviceRecordPlace* place = PlaceOf(record);
    return place == nullptr || place->serialNumber.empty() ? nullptr : place->serialNumber.c_str();
}

std::vector<ListedInterface> tvCDevice::ListInterfaces() const {
    std::vector<ListedInterface> interfaces;
    interfaces.reserve(deviceTable.records.count);
    for (uint32_t i = 0; i < deviceTable.records.count; ++i) {
        const _tvSDev& record = deviceTable.records.data[i];
        const char* path = DevicePath(&record);
        const char* location = DeviceLocation(&record);
        const char* serialNumber = DeviceSerialNumber(&record);
        // The lookups return null for an unknown text, and a std::string must not be built from
        // null, so each null becomes an empty string.
        interfaces.push_back(ListedInterface{path == nullptr ? "" : path, record.productId, record.isHid != 0,
                                             record.canRead != 0, record.canWrite != 0, record.inputReportLength,
                                             record.outputReportLength, location == nullptr ? "" : location,
                                             serialNumber == nullptr ? "" : serialNumber});
    }
    return interfaces;
}

int32_t tvCDevice::FindDevice(const char* path, int32_t outputReportLength, int32_t inputReportLength,
                              _tvSDev** record) {
    if (path == nullptr) return -1;
    for (uint32_t i = 0; i < deviceTable.records.count; ++i) {
        _tvSDev& candidate = deviceTable.records.data[i];
        // The two integer comparisons come first, so paths are compared only for records whose
        // lengths fit.
        if (inputReportLength != -1 && inputReportLength != candidate.inputReportLength) continue;
        if (outputReportLength != -1 && outputReportLength != candidate.outputReportLength) continue;
        const char* candidatePath = DevicePath(&candidate);
        if (candidatePath == nullptr || std::strcmp(candidatePath, path) != 0) continue;
        // Written only on a match; after a result of -1 the caller's pointer keeps its old value.
        if (record != nullptr) *record = &candidate;
        return static_cast<int32_t>(i);
    }
    return -1;
}

_tvSDev* tvCDevice::FindFirstTouchDevice() {
    for (uint32_t i = 0; i < deviceTable.records.count; ++i) {
        _tvSDev& record = deviceTable.records.data[i];
        // The minimum of 14 also keeps out short lengths that would pass the remainder test below,
        // such as 8 (8 % 6 = 2) or 12 (12 % 10 = 2).
        if (record.isHid == 0 || record.canRead == 0 || record.inputReportLength < 14) continue;
        // A length of 26 passes without contact width (26 % 6 = 2) but fails with it (26 % 10 =
        // 6).
        const int32_t modulus = record.hasContactWidth == 0 ? 6 : 10;
        if (record.inputReportLength % modulus == 2) return &record;
    }
    return nullptr;
}

void tvCDevice::RemoveDevice(uint32_t index) {
    OCVect<_tvSDev>& records = deviceTable.records;
    OCVect<char>& pool = deviceTable.namePool;
    if (index >= records.count) return;
    // This reference is good only until the records are moved down below; after that it would show
    // the next record.
    const _tvSDev& removed = records.data[index];

    if (const char* path = DevicePath(&removed)) {
        // Relies on AddRecord's layout, the description directly behind the path; the 2 counts
        // both terminators. Path "ab" and description "c" give 2 + 1 + 2 = 5 bytes.
        const uint64_t span = uint64_t{PoolStringLength(pool, path)} +
                              PoolStringLength(pool, DeviceDescription(&removed)) + 2;
        const auto start = static_cast<uint32_t>(removed.pathOffset);
        // Strings at the end of the pool have nothing behind them to move, so cutting the count is
        // enough.
        if (start + span >= pool.count) {
            pool.count = start;
        } else {
            const auto end = static_cast<uint32_t>(start + span);
            pool.MoveElements(pool.data + start, pool.data + end, pool.count - end);
            pool.count -= static_cast<uint32_t>(span);
        }
        // Strings lie in record order, so only later records shift: with a span of 5, an offset of
        // 15 becomes 10. Negative offsets mean no string and stay as they are.
        for (uint32_t later = index + 1; later < records.count; ++later) {
            _tvSDev& record = records.data[later];
            if (record.pathOffset >= 0) record.pathOffset -= static_cast<int32_t>(span);
            if (record.descriptionOffset >= 0) record.descriptionOffset -= static_cast<int32_t>(span);
        }
    }
    // Later records change index here while pathIndex keeps the old numbers, so it must be rebuilt
    // before FindIndexed is used again.
    records.MoveElements(records.data + index, records.data + index + 1, records.count - index - 1);
    --records.count;
    std::vector<DeviceRecordPlace>& places = deviceTable.places;
    if (index < places.size()) places.erase(places.begin() + index);
}

namespace {

// The string_view makes the hash cover the characters; hashing the bare pointer would give equal
// paths at different addresses different values.
size_t PathHash(const char* path) { return std::hash<std::string_view>{}(path); }

}  // namespace

void tvCDevice::IndexPaths() {
    pathIndex.clear();
    for (uint32_t i = 0; i < deviceTable.records.count; ++i) {
        if (const char* path = DevicePath(&deviceTable.records.data[i])) pathIndex.emplace_back(PathHash(path), i);
    }
    // Pairs sort by hash, then by record index; the binary searches in IndexPath and FindIndexed
    // need this order.
    std::sort(pathIndex.begin(), pathIndex.end());
}

void tvCDevice::IndexPath(const char* path, uint32_t index) {
    const std::pair<size_t, uint32_t> entry(PathHash(path), index);
    // Inserting at the upper bound keeps the vector sorted without sorting it again for each added
    // record.
    pathIndex.insert(std::upper_bound(pathIndex.begin(), pathIndex.end(), entry), entry);
}

int32_t tvCDevice::FindIndexed(const char* path, int32_t outputReportLength, int32_t inputReportLength) const {
    const size_t hash = PathHash(path);
    // Entries of one hash come in ascending record order, so the first match is FindDevice's.
    auto entry = std::lower_bound(pathIndex.begin(), pathIndex.end(), std::pair<size_t, uint32_t>(hash, 0));
    // Different paths can share a hash, so it only narrows the search and the string comparison
    // below decides.
    for (; entry != pathIndex.end() && entry->first == hash; ++entry) {
        const _tvSDev& candidate = deviceTable.records.data[entry->second];
        if (inputReportLength != -1 && inputReportLength != candidate.inputReportLength) continue;
        if (outputReportLength != -1 && outputReportLength != candidate.outputReportLength) continue;
        const char* candidatePath = DevicePath(&candidate);
        if (candidatePath != nullptr && std::strcmp(candidatePath, path) == 0)
            return static_cast<int32_t>(entry->second);
    }
    return -1;
}

bool tvCDevice::AddRecord(_tvSDev& work, const char* path, const char* description, DeviceRecordPlace place) {
    OCVect<char>& pool = deviceTable.namePool;
    std::vector<DeviceRecordPlace>& places = deviceTable.places;
    const size_t pathBytes = std::strlen(path) + 1;
    const size_t descriptionBytes = std::strlen(description) + 1;
    // Offsets are signed 32-bit values.
    if (pathBytes + descriptionBytes > static_cast<size_t>(INT32_MAX) - pool.count) return false;
    // Remembers the pool's old end; setting the count back to it undoes the appended strings if a
    // later step fails.
    const uint32_t start = pool.count;
    if (!AppendElements(pool, path, static_cast<uint32_t>(pathBytes))) return false;
    if (!AppendElements(pool, description, static_cast<uint32_t>(descriptionBytes))) {
        pool.count = start;
        return false;
    }
    work.pathOffset = static_cast<int32_t>(start);
    // With start 10 and path "ab", which takes 3 bytes, the description begins at 13.
    work.descriptionOffset = static_cast<int32_t>(start + pathBytes);
    // Records put into the table by other means have no place: theirs stay empty.
    const uint32_t index = deviceTable.records.count;
    // Fills up with empty places first, so that the new place lands at the same index as its
    // record.
    places.resize(index);
    places.push_back(std::move(place));
    // The record goes in last, so a failure leaves only the strings and the place to take back.
    if (!AppendElements(deviceTable.records, &work, 1)) {
        pool.count = start;
        places.pop_back();
        return false;
    }
    IndexPath(path, index);
    // Passes the table's own copy, not `work`, and only once its strings, place and index entry
    // are all there for the callback to look up.
    OnDeviceAdded(&deviceTable.records.data[index]);
    ++addedCount;
    return true;
}
