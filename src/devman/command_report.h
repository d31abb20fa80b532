// The bytes of the vendor commands that the tool sends to a touch controller
// in normal mode. Every command is one HID output report of the target's
// output report length:
//
//   byte 0       0x06, the report id
//   bytes 1, 2   MakerVendorId, high byte first       (bytes 0..2: ReportHeader)
//   byte 3       the command code
//   bytes 4..    the command's parameters
//   the rest     0x00
//
// A report shorter than its content (0xA5 and 0xA6 need 36 bytes) carries
// only its first bytes. The controller behind the vendor pipe driver takes
// just one request, the four bytes of kPipeDownloadModeRequest.
//
// Which command goes out when, and under which preconditions, is the device
// manager's business; this file only knows the bytes.
#pragma once

#include <array>
#include <cstdint>

#include "devman/maker_vendor_id.h"
#include "support/oc_vect.h"

constexpr std::array<uint8_t, 3> ReportHeader = {0x06, static_cast<uint8_t>(MakerVendorId >> 8),
                                                 static_cast<uint8_t>(MakerVendorId & 0xFF)};

enum class CommandCode : uint8_t {
    OsCode = 0xA1,         // the host operating system: OsCodeParameter
    DownloadMode = 0xA2,   // enter the bootloader: kDownloadModeValue
    FeatureSwitch = 0xA3,  // one of two controller features on or off: FeatureSwitchParameter
    ModeByte = 0xA4,       // one mode byte: ModeParameter
    IntegerMatrix = 0xA5,  // seven 32-bit integers and two 16-bit sizes: MatrixParameters
    FloatMatrix = 0xA6,    // seven 32-bit floats and two 16-bit sizes: MatrixParameters
};

// Offset of the first parameter byte in a command report.
constexpr uint32_t kCommandParameterOffset = 4;

// The parameter of the download-mode request: switch into the bootloader.
constexpr uint8_t kDownloadModeValue = 0x01;

// The download-mode request as the vendor pipe driver takes it, in one
// 4-byte write to the write pipe.
constexpr std::array<uint8_t, 4> kPipeDownloadModeRequest = {0x89, 0x04, 0xA2, 0x01};

// 0xA1's byte: 0x01 for OS code 6, 0x02 for 7, 0x03 for 11, 0x04 for 13.
// Any other code has no byte; 0 is returned and byte 4 stays 0x00.
uint8_t OsCodeParameter(int32_t osVersionCode);

// 0xA3's byte: first feature on 0x01, off 0x02; second feature on 0x03, off
// 0x04.
uint8_t FeatureSwitchParameter(bool on, bool second);

// 0xA4's byte from bits 0..2 of `modeSelect`: 0 gives 0x01, 1 gives 0x04,
// 2 gives 0x03, 3 gives 0x02. Bits 3 and up are ignored. Returns false for
// 4 to 7, which name no mode the controller knows: no report should be sent
// for them.
bool ModeParameter(uint32_t modeSelect, uint8_t& parameter);

// The parameters of 0xA5 and 0xA6: the caller's 28-byte block (seven
// 32-bit values) byte for byte, then the low 16 bits of `sizeX` and of
// `sizeY`, each little-endian.
constexpr uint32_t kMatrixBlockBytes = 28;
std::array<uint8_t, kMatrixBlockBytes + 4> MatrixParameters(const void* block, uint32_t sizeX, uint32_t sizeY);

// Assembles one command report in `report`: sizes it for `length` bytes
// (count = length), fills all of its storage with zeros, then writes
// ReportHeader, `code` and the `parameterSize` bytes at `parameters`, each
// cut at the report's end. Returns 1. Returns 0 when `length` is 0 (the
// storage is then released) or too large to hold; `report` is then empty.
// A failed allocation throws std::bad_alloc.
int32_t AssembleCommandReport(OCVect<char>& report, uint32_t length, CommandCode code, const void* parameters,
                              uint32_t parameterSize);
