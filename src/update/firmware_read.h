// Reading one controller's firmware, from normal mode and back, on device
// handles of this process's own, in the order it runs:
//
//  1. A controller in normal mode is sent the download-mode request through
//     the request interface that this process's own scan listed at its
//     location (update/download_mode_request.h).
//  2. The bootloader is waited for at the same location, and only there
//     (update/location_waits.h), and opened.
//  3. Its layout is queried and every region it lists is read
//     (firmware/device_read.h); nothing is erased or written.
//  4. The controller is reset and waited for back in normal mode. One that
//     was found waiting in download mode is left there: it may hold a
//     firmware that was cut off, which must not be started.
//
// A raised stop flag ends the read before its next packet (the read-back
// looks at it, so does every wait); a controller asked into download mode
// and stopped there stays in download mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "firmware/device_read.h"
#include "update/line_scan.h"

enum class ReadStage : uint8_t {
    AskingDownloadMode,
    EnteringDownloadMode,
    Reading,     // the bootloader is open: the query and the read-back
    Restarting,  // reset sent, waiting for normal mode
};

enum class ReadOutcome : uint8_t {
    Read,             // read, reset and back in normal mode
    ReadNotBack,      // read and reset, but not back in normal mode within the wait
    ReadLeftWaiting,  // read; it was found in download mode and stays there
    Failed,
    Stopped,
};

// Whether the firmware was read (the first three outcomes).
inline bool FirmwareWasRead(ReadOutcome outcome) {
    return outcome == ReadOutcome::Read || outcome == ReadOutcome::ReadNotBack ||
           outcome == ReadOutcome::ReadLeftWaiting;
}

struct FirmwareReadSettings {
    LineBus* bus = nullptr;
    const std::atomic<bool>* stop = nullptr;  // null: never stopped
    uint32_t modeWaitMs = 90000;              // for the bootloader once asked
    uint32_t returnWaitMs = 15000;            // for normal mode after the reset
    JobProgress* progress = nullptr;          // counts the read (readTotal, readDone); may be null
    // Called on the reading thread at each new stage (may be empty).
    std::function<void(ReadStage stage)> onStage;
};

struct FirmwareReadResult {
    ReadOutcome outcome = ReadOutcome::Failed;
    // Failed and Stopped: why, in words for the user, with what is left
    // behind ("...; the controller stays in download mode"). A read
    // outcome other than Read: what is to know about the controller.
    std::string message;
    DeviceFirmware firmware;  // filled when FirmwareWasRead(outcome)
};

// Reads `controller` (as this process's own scan listed it, in either mode).
FirmwareReadResult ReadControllerFirmware(const LineController& controller, const FirmwareReadSettings& settings);
