// What line mode sees on the bus: the maker's controllers, one entry per
// location (where a controller is plugged in, os/device_interface_list.h),
// from scans of this process's own. A controller keeps its location while it
// leaves the bus for its bootloader and comes back, and in download mode the
// location is all that tells two controllers of one model apart; so every
// entry is keyed by it, and an interface without a location is not listed.
//
// Scans run on a device table of line mode's own (devman/tv_device.h) that
// nobody is told about: nothing is selected or published, so peers of the
// shared objects see what they saw. Several threads share one LineBus; a
// thread that waits for its controller takes the latest scan when it is
// recent enough, so that the bus is scanned at one pace however many
// controllers are waited for.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "devman/published_device.h"
#include "devman/tv_device.h"

// One controller at one location, as one scan listed it.
struct LineController {
    std::string location;
    std::string serialNumber;  // the first one its interfaces tell; empty: none
    std::vector<ListedInterface> interfaces;  // in table order
    // Normal mode: the interface the download-mode request goes to (an HID
    // command interface or the vendor driver's pipe); empty when it shows
    // none. `requestReportLength` is its output report length, 0 for the
    // pipe framing.
    std::string requestPath;
    uint32_t requestReportLength = 0;
    int32_t productId = 0;  // of the request interface; 0 when none
    // Download mode: the bootloader interfaces it shows (product id 16).
    std::vector<std::string> bootloaderPaths;

    bool InDownloadMode() const { return !bootloaderPaths.empty(); }
    bool InNormalMode() const { return !requestPath.empty(); }
};

// A normal-mode controller's identity, read from its command interface.
struct LineIdentity {
    std::string manufacturer;
    std::string product;
    std::string version;  // as the device manager shows it: "R123"
};

class LineBus {
public:
    // `deviceMutexName`: the device table's mutex (the machine's, or a
    // tagged one for tests).
    explicit LineBus(const char* deviceMutexName);
    LineBus(const LineBus&) = delete;
    LineBus& operator=(const LineBus&) = delete;

    // A new scan, taken now.
    std::vector<LineController> Scan();

    // The latest scan when it was taken at most `maxAgeMs` ago, else a new
    // one.
    std::vector<LineController> Look(uint32_t maxAgeMs);

    // Reads the identity of a controller in normal mode through its request
    // interface (HID only; the pipe's identity is the machine's, not the
    // controller's). Texts it cannot read stay empty.
    LineIdentity ReadIdentity(const LineController& controller);

private:
    // With `lock_` held.
    std::vector<LineController> ScanLocked();

    std::mutex lock_;
    DeviceLister table_;
    std::vector<LineController> latest_;
    uint32_t latestAtMs_ = 0;
    bool scanned_ = false;
};

// Groups the interfaces of one scan by location, in the order each location
// first appears; interfaces without a location are left out.
std::vector<LineController> GroupByLocation(const std::vector<ListedInterface>& interfaces);

// The entry at `location` in `controllers`; null when there is none.
const LineController* ControllerAt(const std::vector<LineController>& controllers, const std::string& location);
