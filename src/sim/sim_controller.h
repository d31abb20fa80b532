// One simulated touch controller. It is one device that is at any moment
// either off the bus or on it in one mode:
//
//   normal mode    the HID flavour shows its command interface (the product
//                  id of its configuration, 65-byte input and output reports,
//                  its strings and version); the vendor-pipe flavour shows one
//                  interface of the vendor pipe driver's class, whose read and
//                  write pipes the tool addresses by appending to its path
//   download mode  both flavours show the bootloader: an HID interface with
//                  product id 16 and 65-byte input and output reports
//
// A mode change (Reenumerate) takes the controller off the bus and brings it
// back in the other mode once `reenumerate_ms` have passed; nothing runs in
// the background, the return is noticed the next time anyone looks, and the
// bus tells when that is due (SimBus::MsUntilReturn). Plug and Unplug are the
// cable. Every change that happens at once is told to the device node
// watches (os/device_node_watch.h), as the system tells of a real one. The download-mode request (0xA2 with value 1, in its
// HID or its pipe framing) starts the change into download mode.
//
// It is plugged in at a port of its own (Location) and may tell a USB serial
// number; both stay the same in both modes, the way a real controller's port
// and serial number do, while in download mode it otherwise looks like every
// other controller.
//
// The controller lives in a SimBus (sim/sim_bus.h) and is made by it; all of
// its state is guarded by the bus's lock, so any thread may use it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_config.h"

namespace sim {

enum class SimFlavour { Hid, VendorPipe };
enum class SimMode { Normal, Download };

constexpr uint16_t kDownloadModeProductId = 16;
constexpr uint16_t kReportLength = 65;  // report id and 64 bytes, both directions, both modes

// One report or pipe write the controller took in normal mode.
struct SimReceivedReport {
    std::vector<uint8_t> bytes;
    uint32_t atMs;  // os::TickCountMs() when it was taken
};

class SimController {
public:
    SimController(std::mutex& busLock, uint32_t id, uint16_t vendorId, SimFlavour flavour, const SimConfig& config,
                  std::string instance);
    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

    // 1, 2, ... in the order the bus made them; the device instance number of its interfaces.
    uint32_t Id() const { return id; }
    uint16_t VendorId() const { return vendorId; }
    SimFlavour Flavour() const { return flavour; }
    const SimConfig& Config() const { return config; }

    // Whether it is on the bus now, and in which mode (the mode it is in or
    // coming back in while off the bus).
    bool IsPresent();
    SimMode Mode();

    // On the bus at once, in normal mode; a pending return is dropped.
    void Plug();

    // On the bus at once in `inMode`; a pending return is dropped.
    void PlugIn(SimMode inMode);

    // Off the bus until the next Plug; a pending return is dropped.
    void Unplug();

    // Leaves the bus now and comes back in `mode` after reenumerate_ms.
    void Reenumerate(SimMode mode);

    // The HID version number it shows in normal mode: the configured one
    // until the bootloader or a kept state changes it.
    uint16_t Version();
    void SetVersion(uint16_t newVersion);

    // The command interface's report lengths in normal mode, as a firmware
    // that changes its report descriptor would show them under the same path.
    void SetReportLengths(uint16_t input, uint16_t output);

    // Paths, made once. The HID interface of each mode keeps its path across
    // returns. The pipe interface path is the vendor-pipe flavour's in normal
    // mode.
    const std::string& HidPath(SimMode inMode) const { return inMode == SimMode::Normal ? normalPath : downloadPath; }
    const std::string& PipeInterfacePath() const { return pipePath; }

    // The port it is plugged into: the configured location, else "sim-N" with
    // N its id; the same in both modes and flavours.
    const std::string& Location() const { return location; }

    // The USB serial number its HID interfaces tell; empty: none.
    const std::string& SerialNumber() const { return config.serialNumber; }

    // The description the system would give its interfaces.
    const std::string& Description() const { return description; }

    // One output report written to the HID command interface in normal mode.
    // Returns false, taking nothing, unless the HID flavour is present in
    // normal mode and the report has the output report length. The
    // download-mode request (0x06, MakerVendorId high and low, 0xA2, 0x01)
    // starts the change into download mode.
    bool WriteCommandReport(const uint8_t* report, size_t size);

    // One write to the vendor-pipe flavour's write pipe in normal mode.
    // Returns false unless that flavour is present in normal mode. The
    // request 0x89, 0x04, 0xA2, 0x01 starts the change into download mode.
    bool WritePipe(const uint8_t* bytes, size_t size);

    // Every report and pipe write taken in normal mode, oldest first.
    std::vector<SimReceivedReport> ReceivedReports();

private:
    friend class SimBus;

    // All with the bus's lock held.
    void Settle();
    bool PresentLocked();
    // Whether its interface is an HID one (else a vendor pipe interface).
    bool ShowsHidLocked() const { return mode == SimMode::Download || flavour == SimFlavour::Hid; }
    uint16_t InputLengthLocked() const { return mode == SimMode::Normal ? inputLength : kReportLength; }
    uint16_t OutputLengthLocked() const { return mode == SimMode::Normal ? outputLength : kReportLength; }
    void ReenumerateLocked(SimMode next);
    // Milliseconds until a pending return (0: due now); kWaitInfinite for none.
    uint32_t MsUntilReturnLocked() const;

    std::mutex& lock;
    const uint32_t id;
    const uint16_t vendorId;
    const SimFlavour flavour;
    const SimConfig config;
    const std::string instance;
    const std::string location;
    const std::string normalPath;
    const std::string downloadPath;
    const std::string pipePath;
    const std::string description;

    bool present = true;
    SimMode mode = SimMode::Normal;
    bool returnPending = false;
    uint32_t leftAtMs = 0;
    uint16_t version;
    uint16_t inputLength = kReportLength;
    uint16_t outputLength = kReportLength;
    std::vector<SimReceivedReport> received;
};

}  // namespace sim
