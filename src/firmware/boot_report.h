// The bootloader's reports: every message in both directions is one HID
// report of 65 bytes, the report id (0 when sent, not examined when
// received) followed by 64 bytes whose first is the command code. Multi-byte
// fields are little-endian at the unaligned offsets below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/handle.h"
#include "support/little_endian.h"

constexpr size_t kBootReportSize = 65;

struct BootReport {
    unsigned char bytes[kBootReportSize] = {};
};
static_assert(sizeof(BootReport) == kBootReportSize);

enum BootCommand : uint8_t {
    BootCmdQuery = 0x02,
    BootCmdErase = 0x04,
    BootCmdProgram = 0x05,
    BootCmdProgramComplete = 0x06,
    BootCmdReadBack = 0x07,
    BootCmdReset = 0x08,
};

// Offsets in every report.
constexpr size_t kBootCommandOffset = 1;

// Query reply.
constexpr size_t kQueryPacketDataSizeOffset = 2;
constexpr size_t kQueryFamilyCodeOffset = 3;
constexpr size_t kQueryRegionsOffset = 4;      // region i at 4 + 9i: type, start (4), length (4)
constexpr size_t kQueryRegionStride = 9;
constexpr uint8_t kQueryEndOfRegions = 0xFF;   // a type byte that ends the list
static_assert(kQueryRegionsOffset + 6 * kQueryRegionStride <= kBootReportSize);

// Program request, read-back request and read-back reply.
constexpr size_t kBootAddressOffset = 2;    // 4 bytes, device address
constexpr size_t kBootCountOffset = 6;      // 1 byte, data bytes carried or wanted
constexpr size_t kBootDataOffset = 7;       // start of the data field
constexpr size_t kBootDataFieldSize = 58;   // the data of k bytes end at offset 64
static_assert(kBootDataOffset + kBootDataFieldSize == kBootReportSize);

// Largest packetDataSize a device may report: the data field's size.
constexpr int32_t kMaxPacketDataSize = static_cast<int32_t>(kBootDataFieldSize);

// How long a synchronous write, and the read of the reply to a query, may
// take before the step ends as failed. A bootloader answers within
// milliseconds. The query that follows the erase is answered only once the
// erase is over, and is given longer (EraseWaitMs, firmware/download_job.h).
constexpr uint32_t kBootIoTimeoutMs = 5000;

// The verification fails when neither a request was sent nor a reply
// compared for one whole period after a period began: after 10 to 20 s.
constexpr uint32_t kBootStallPeriodMs = 10000;

// A request that carries only its command code: query, erase, reset, and
// the program-complete request that ends a gap.
BootReport CommandRequest(BootCommand command);

// A read-back request for `count` bytes from device address `address`.
BootReport ReadBackRequest(uint32_t address, uint8_t count);

// Writes one report on `handle` (synchronous, at most `timeoutMs`).
// Returns true when the whole report was taken.
bool WriteBootReport(os::NativeHandle handle, const BootReport& report, uint32_t timeoutMs);

// Reads one report from `handle` (synchronous, at most `timeoutMs`).
// Returns true only for a whole report of kBootReportSize bytes.
bool ReadBootReport(os::NativeHandle handle, BootReport& report, uint32_t timeoutMs);
