// The simulated controller's configuration: one record for everything the
// INI file of --sim-config and of the tests can say, with the values a
// simulated controller has when the file says nothing.
//
//   [controller]  product_id, manufacturer, product, version (normal mode),
//                 updated_version, flavour (hid, the default, or pipe: the
//                 controller behind the vendor pipe driver)
//   [bootloader]  family, packet_size, region = type, start, length (up to 6)
//   [link]        report_us, reenumerate_ms
//   [faults]      unplug_after_reports, drop_reply, corrupt_readback,
//                 stall_write, fail_open (each a count from 1; 0 = never),
//                 corrupt_readback_byte (which data byte, from 0),
//                 stall_normal_writes (from the Nth normal-mode write on)
//   [pipe]        device_id, firmware_version: the vendor-pipe flavour's
//                 identity values "DeviceID" and "FirmwareVersion" in the
//                 simulated machine values (sim/sim_device_host.h); a key not
//                 given is a value that is missing, both missing: no values
//
// Numbers are decimal or 0x hexadecimal; ';' starts a comment anywhere on a
// line, so a text value cannot hold one. Values that describe bytes of the
// bootloader's query reply (family, packet_size, region types) take any byte
// value, so that replies a tool must refuse can be simulated too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

constexpr uint32_t kMaxSimRegions = 6;

struct SimRegion {
    uint8_t type = 0;     // 0 to 254; 255 ends the region list of a query reply
    uint32_t start = 0;   // device address
    uint32_t length = 0;  // device addresses

    friend bool operator==(const SimRegion&, const SimRegion&) = default;
};

struct SimConfig {
    // [controller]
    uint16_t productId = 0x0103;  // normal mode; never 0 or the download-mode id 16
    std::string manufacturer = "Brimlo";
    std::string product = "Simulated Touch Controller";
    uint16_t version = 0x0123;    // HID version number in normal mode
    uint16_t updatedVersion = 0;  // the version after a reset that follows programming; 0 = unchanged
    bool vendorPipe = false;      // flavour = pipe; programs that put one controller on the bus use it

    // [bootloader]
    uint8_t family = 2;
    uint8_t packetSize = 56;
    std::vector<SimRegion> regions = {{1, 0x0000, 0x0004}, {1, 0x1400, 0x9C00}, {3, 0xF80000, 0x0018}};

    // [link]
    uint32_t reportUs = 1000;      // time per report in each direction
    uint32_t reenumerateMs = 300;  // time off the bus on a mode change

    // [faults]
    uint32_t unplugAfterReports = 0;
    // In download mode: the Nth reply the bootloader sends is lost; the Nth
    // read-back reply has its data byte corruptReadBackByte (0 the first;
    // none when the reply is shorter) inverted; the Nth report
    // written to it is never taken (the write never completes); the Nth open
    // of its path fails.
    uint32_t dropReply = 0;
    uint32_t corruptReadBack = 0;
    uint32_t corruptReadBackByte = 0;
    uint32_t stallWrite = 0;
    uint32_t failOpen = 0;
    // In normal mode: from the Nth write to the command interface or the
    // write pipe on, no write is taken or completes (sim/sim_normal_file.h).
    uint32_t stallNormalWrites = 0;

    // [pipe]
    std::optional<std::string> pipeDeviceId;
    std::optional<std::string> pipeFirmwareVersion;
};

// Reads INI text over the defaults of `config`: keys that are not given keep
// their values; the first `region` line replaces the default regions. Returns
// false with `error` naming the line ("line 7: ...") on an unknown section or
// key, a key given twice, a value out of range or more than 6 regions;
// `config` is then left as it was.
bool ParseSimConfig(std::string_view text, SimConfig& config, std::string& error);

// ParseSimConfig on the file at `path`; `error` then begins with the path.
bool LoadSimConfig(const std::string& path, SimConfig& config, std::string& error);

}  // namespace sim
