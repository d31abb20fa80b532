// The state that the device manager publishes for every process on the
// machine: the byte layout of the 4096-byte state block, its default
// contents, the bits of `settings` and `deviceFlags`, the names of the three
// named blocks and their events, and the request and notification codes of
// the two command channels (their layout is in devman/command_channel.h).
//
// Other programs map the same block by name and read the same fields at the
// same offsets, so every offset below is fixed and checked. Integers are
// little-endian, floats IEEE 754 single precision; texts are NUL-terminated
// single-byte text, but a reader must not rely on the NUL being there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Names of the named blocks, in their Windows form (os/event.h tells how
// they map on Linux). A channel's event is its block's name followed by
// kEventNameSuffix; the state block has no event.
constexpr const char* kStateBlockName = "Global\\tvDevManSData{3D668B4F-90AD-472d-A8F6-1FAB728B5B18}";
constexpr const char* kCmdOutName = "Global\\tvDevManCmdOut{3D668B4F-90AD-472d-A8F6-1FAB728B5B18}";
constexpr const char* kCmdInName = "Global\\tvDevManCmdIn{3D668B4F-90AD-472d-A8F6-1FAB728B5B18}";
constexpr const char* kEventNameSuffix = "_Event";

constexpr size_t kStateBlockSize = 4096;

constexpr size_t kManufacturerSize = 80;  // at most 79 characters
constexpr size_t kProductSize = 120;      // at most 119 characters
constexpr size_t kVersionSize = 60;       // at most 59 characters

struct SharedDeviceState {
    int32_t matrixInt[7];        // first block of SendMatrices (0xA5)
    float matrixFloat[7];        // second block of SendMatrices (0xA6)
    uint32_t auxFlags;           // for other tools; the manager writes only the default
    uint32_t modeSelect;         // bits 0..2 choose the byte of SendModeByte
    int32_t sizeX;               // low 16 bits follow each matrix block
    int32_t sizeY;
    uint8_t reserved1[252];
    uint32_t settings;           // SettingsBit
    int32_t currentProductId;    // 0 = none, 1 = vendor pipe, 16 = download mode
    uint8_t reserved2[1024];
    char manufacturer[kManufacturerSize];
    char product[kProductSize];
    char version[kVersionSize];
    uint32_t deviceFlags;        // DeviceFlag
    uint8_t reserved3[2476];
};

static_assert(offsetof(SharedDeviceState, matrixInt) == 0x000);
static_assert(offsetof(SharedDeviceState, matrixFloat) == 0x01C);
static_assert(offsetof(SharedDeviceState, auxFlags) == 0x038);
static_assert(offsetof(SharedDeviceState, modeSelect) == 0x03C);
static_assert(offsetof(SharedDeviceState, sizeX) == 0x040);
static_assert(offsetof(SharedDeviceState, sizeY) == 0x044);
static_assert(offsetof(SharedDeviceState, reserved1) == 0x048);
static_assert(offsetof(SharedDeviceState, settings) == 0x144);
static_assert(offsetof(SharedDeviceState, currentProductId) == 0x148);
static_assert(offsetof(SharedDeviceState, reserved2) == 0x14C);
static_assert(offsetof(SharedDeviceState, manufacturer) == 0x54C);
static_assert(offsetof(SharedDeviceState, product) == 0x59C);
static_assert(offsetof(SharedDeviceState, version) == 0x614);
static_assert(offsetof(SharedDeviceState, deviceFlags) == 0x650);
static_assert(offsetof(SharedDeviceState, reserved3) == 0x654);
static_assert(sizeof(SharedDeviceState) == kStateBlockSize);
static_assert(sizeof(float) == 4);

// Defaults of a freshly created block; every field not named is zero.
constexpr int32_t kDefaultMatrixInt[7] = {1, 0, 0, 0, 1, 0, 1};
constexpr float kDefaultMatrixFloat[7] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f};
constexpr uint32_t kDefaultAuxFlags = 0x1;
constexpr int32_t kDefaultSizeX = 1024;
constexpr int32_t kDefaultSizeY = 768;

// Fills the whole block with zero bytes and writes the defaults.
void WriteDefaultState(SharedDeviceState& state);

// The block's number fields are shared with threads and processes that
// change them at any moment: each is read and written as one whole value,
// and bits of `settings` are set and cleared without losing another
// writer's bits.
template <typename T>
T ReadSharedField(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load();
}
template <typename T>
void WriteSharedField(T& field, T value) {
    std::atomic_ref<T>(field).store(value);
}
inline void SetSharedBits(uint32_t& field, uint32_t bits) { std::atomic_ref<uint32_t>(field).fetch_or(bits); }
inline void ClearSharedBits(uint32_t& field, uint32_t bits) { std::atomic_ref<uint32_t>(field).fetch_and(~bits); }
// The text of a field, read byte by byte up to its first zero or its end:
// another process may change it while it is read, or leave it without its
// zero.
template <size_t N>
std::string ReadSharedText(const char (&field)[N]) {
    std::string text;
    for (size_t i = 0; i < N; ++i) {
        const char c = std::atomic_ref<char>(const_cast<char&>(field[i])).load(std::memory_order_relaxed);
        if (c == '\0') break;
        text += c;
    }
    return text;
}
// Writes `text` cut to N - 1 bytes and its zero, byte by byte.
template <size_t N>
void WriteSharedText(char (&field)[N], std::string_view text) {
    const size_t length = text.size() < N ? text.size() : N - 1;
    for (size_t i = 0; i < length; ++i) std::atomic_ref<char>(field[i]).store(text[i], std::memory_order_relaxed);
    std::atomic_ref<char>(field[length]).store('\0', std::memory_order_relaxed);
}
// Replaces the bits of `mask` by those of `bits`, leaving the others.
inline void ReplaceSharedBits(uint32_t& field, uint32_t mask, uint32_t bits) {
    std::atomic_ref<uint32_t> word(field);
    uint32_t old = word.load();
    while (!word.compare_exchange_weak(old, (old & ~mask) | (bits & mask))) {
    }
}

// Values of `currentProductId` (and the product ids of records).
constexpr int32_t kPipeProductId = 1;         // the controller behind the vendor pipe driver
constexpr int32_t kBootloaderProductId = 16;  // a controller in download mode
constexpr int32_t kFirstControllerProductId = 256;  // the HID controllers' range, both ends included
constexpr int32_t kLastControllerProductId = 517;

// Bits of `settings`. Other tools write bits 0, 1 and 5..12; the manager
// writes 2..4 when it selects a device and clears 10..12 once done.
enum SettingsBit : uint32_t {
    kSettingMasterSwitch = 0x1,       // SendOsCode, SendMatrices, SendModeByte send nothing while clear
    kSettingForceSuits = 0x2,         // the product kind counts as suiting the system
    kSettingNotKindFive = 0x4,        // manager: the current product kind is not 5
    kSettingSuitsOrForced = 0x8,      // manager: lets SendMatrices send unforced
    kSettingModeAllowed = 0x10,       // manager: same value as bit 3; lets SendModeByte send unforced
    kSettingSendOsOnArrival = 0x20,
    kSettingMatricesOnArrival = 0x40,
    kSettingModeOnArrival = 0x80,
    kSettingFeature1Held = 0x100,     // feature 1 switched on at every new device, off at the one left
    kSettingFeature2Held = 0x200,
    kSettingRequestMatrices = 0x400,  // request: send matrixInt, matrixFloat, sizeX, sizeY
    kSettingRequestMode = 0x800,      // request: send the mode byte
    kSettingRequestDefaults = 0x1000, // request: send the default blocks
};
constexpr uint32_t kSettingRequestBits = kSettingRequestMatrices | kSettingRequestMode | kSettingRequestDefaults;
constexpr uint32_t kSettingKindBits = kSettingNotKindFive | kSettingSuitsOrForced | kSettingModeAllowed;

// Bits of `deviceFlags`, written by the manager only.
enum DeviceFlag : uint32_t {
    kDeviceFlagHidCurrent = 0x1,  // an HID command interface is current (either mode)
    kDeviceFlagKindSuits = 0x2,   // CurrentKindSuitsOs
    kDeviceFlagKindMisfits = 0x4, // CurrentKindMisfitsOs
};
constexpr uint32_t kDeviceFlagBits = kDeviceFlagHidCurrent | kDeviceFlagKindSuits | kDeviceFlagKindMisfits;

// Request codes in cmdOut.
enum RequestCode : uint16_t {
    kRequestApply = 1,              // ApplyRequests
    kRequestApplyToo = 2,           // the same as 1
    kRequestSwitchFeature = 3,      // paramA: on; paramB: second feature
    kRequestFindProductInterface = 4,  // paramB nonzero: command interface; zero: 14-byte touch interface
    kRequestRestartScan = 5,
    kRequestFindTouchInterface = 6,
    kRequestGetCurrentDevice = 7,
    kRequestGetInputDevice = 8,
};

// Codes in cmdIn: StateChanged carries only the code; the replies 4, 6, 7
// and 8 carry a device path in `text` and its input report length in `value`.
constexpr uint16_t kNotifyStateChanged = 1;
