// Line mode of brimlo-cli: `update --device`, `update --all` and `verify`,
// one bootloader conversation per controller, side by side
// (station/line_run.h), on the controllers of this process's own scan and the
// pending entries of BrimloLine.ini (update/line_pending.h). It holds the
// single-instance lock for its whole run, so the dialog tool and a second
// update never run beside it.
//
// Exit codes: 0 every controller it took succeeded (verified and back in
// normal mode; for verify, matched); 1 any failed, differs or was stopped
// (Ctrl-C, SIGTERM, SIGHUP stop every conversation before its next packet),
// or the command line named no controller; 3 all were verified, but one or
// more has not come back in normal mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "station/line_plan.h"
#include "update/waits.h"
#include "sim/simulated_controller.h"
#include "update/firmware_trust.h"

struct LineCommandOptions {
    std::shared_ptr<SimulationOptions> simulation;
    LineRequest request;
    bool json = false;
    uint32_t modeWaitSeconds = kDownloadModeWaitMs / 1000;
    std::string backupFolder;  // update: each controller's firmware saved here before the erase; empty: none
    // For an update: the run's keys and choices; each file is judged by its
    // signature before the scan and again for each controller.
    FirmwareTrust trust;
};

int RunLineCommand(const LineCommandOptions& options);

// What a --device selector of update and verify names, as a wrong command
// line says it is needed.
inline constexpr const char* kSelectorWhat = "a location, serial number or device path";

// What --help says of line mode's pending entries and the choice of
// controllers; the update and verify commands share it.
extern const char* const kLineModeHelp;
