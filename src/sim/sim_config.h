// The simulated controllers' configuration: one record per controller for
// everything the INI file of --sim-config and of the tests can say, with the
// values a simulated controller has when the file says nothing.
//
//   [controller]  product_id, manufacturer, product, version (normal mode),
//                 updated_version, flavour (hid, the default, or pipe: the
//                 controller behind the vendor pipe driver), location (the
//                 port it is plugged into, printable characters without
//                 blanks; "sim-N" for controller N when not given), serial
//                 (its USB serial number; none when not given)
//   [bootloader]  family, packet_size, region = type, start, length (up to 6),
//                 erase_ms (how long the erase keeps the device busy)
//   [link]        model (frames, the default, or per_report), report_us,
//                 completion_us, reenumerate_ms
//   [faults]      unplug_after_reports, drop_reply, corrupt_readback,
//                 stall_write, fail_open (each a count from 1; 0 = never),
//                 corrupt_readback_byte (which data byte, from 0),
//                 stall_normal_writes (from the Nth normal-mode write on)
//   [pipe]        device_id, firmware_version: the vendor-pipe flavour's
//                 identity values "DeviceID" and "FirmwareVersion" in the
//                 simulated machine values (sim/sim_device_host.h); a key not
//                 given is a value that is missing, both missing: no values
//
// The link (sim/sim_link.h): with `model = frames` it carries at most one
// report per `report_us` frame in each direction, and a report written during
// a frame leaves at the next frame boundary, as a full-speed interrupt
// endpoint does, and the host learns that a write went out `completion_us`
// into the frame it crossed in (55, the transaction's end, unless given; at
// most the frame: a host controller may report it only at the frame's end);
// with `model = per_report` a report takes `report_us` from the
// moment it is written (or the one before it has crossed). `report_us = 0`
// carries every report at once in both. While the erase runs (`erase_ms` from
// the moment the device took the erase request) the device takes no report:
// the next one crosses once the erase is over and is answered after that.
//
// Several controllers: the sections above describe controller 1, and the
// same sections followed by a number describe controller N: [controller 2],
// [bootloader 2], [link 2], [faults 2], [pipe 2] (and [controller 1] is
// [controller]). Controller 1 always exists, controller N when any of its
// sections does; a section of controller N comes after some section of
// controller N - 1 (for N from 3). Every controller starts from the
// simulator's defaults (nothing is taken over from controller 1), with a
// port of its own: two controllers at one location are refused. Up to
// kMaxSimControllers controllers.
//
//   [controller]              ; controller 1 at sim-1
//   [controller 2]
//   serial = PANEL-0002       ; controller 2 at sim-2
//   [faults 2]
//   unplug_after_reports = 40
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
constexpr uint32_t kMaxSimControllers = 64;
constexpr size_t kMaxSimLocationBytes = 64;
constexpr size_t kMaxSimSerialBytes = 126;  // a USB string's characters

enum class SimLinkModel : uint8_t {
    Frames,     // one report per frame each way, sent at the next frame boundary
    PerReport,  // each report takes report_us from the moment it is sent
};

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
    std::string location;         // empty: the bus gives "sim-N", N its number in the order added
    std::string serialNumber;     // empty: none

    // [bootloader]
    uint8_t family = 2;
    uint8_t packetSize = 56;
    std::vector<SimRegion> regions = {{1, 0x0000, 0x0004}, {1, 0x1400, 0x9C00}, {3, 0xF80000, 0x0018}};
    uint32_t eraseMs = 0;  // the erase keeps the device busy this long

    // [link]
    SimLinkModel linkModel = SimLinkModel::Frames;
    uint32_t reportUs = 1000;      // the frame, or the time per report, in each direction
    uint32_t completionUs = 55;    // frames: when in its frame a write is seen to have ended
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

// Reads INI text that describes one controller or several. Controller N
// starts from configs[N - 1] when `configs` holds it, else from the
// simulator's defaults: keys that are not given keep their values; its first
// `region` line replaces its regions. On success `configs` holds every
// controller the text describes, and at least as many as it held. Returns
// false with `error` naming the line ("line 7: ...") on an unknown section or
// key, a key given twice, a value out of range, more than 6 regions, a
// controller's sections before its predecessor's, or two controllers at one
// location; `configs` is then left as it was.
bool ParseSimConfigs(std::string_view text, std::vector<SimConfig>& configs, std::string& error);

// ParseSimConfigs for a text of one controller, over the defaults of
// `config`; sections of a second controller are refused.
bool ParseSimConfig(std::string_view text, SimConfig& config, std::string& error);

// ParseSimConfigs and ParseSimConfig on the file at `path`; `error` then
// begins with the path.
bool LoadSimConfigs(const std::string& path, std::vector<SimConfig>& configs, std::string& error);
bool LoadSimConfig(const std::string& path, SimConfig& config, std::string& error);

}  // namespace sim
