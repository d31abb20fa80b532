// Whole bootloader runs on a simulated controller that starts in download
// mode, as brimlo-cli bootload --simulate runs them, for the run tests and
// the soak: the outcome, the region images the job built and what the
// simulated memory holds afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/boot_report.h"
#include "firmware/download_job.h"
#include "sim/sim_bootloader.h"
#include "sim/sim_config.h"

using ByteVector = std::vector<unsigned char>;

struct SimRunLimits {
    uint32_t ioTimeoutMs = kBootIoTimeoutMs;
    uint32_t stallPeriodMs = kBootStallPeriodMs;
};

struct SimRun {
    bool opened = false;       // OpenJob and the validation pass succeeded
    int32_t reset = 0;         // ResetDevice's result: 1 for a reported success
    int32_t state = JobIdle;   // the job's state after the run
    JobFault fault = JobFault::None;
    // Each region's own bytes as the device can hold them: the image, with
    // the bytes the device lacks read as 0x00. Empty when the query refused.
    std::vector<ByteVector> images;
    std::vector<ByteVector> memory;  // the simulated memory, region by region
    sim::SimLinkCounts counts;
};

// Runs OpenJob, ParseFirmwareFile, QueryDevice, ProgramDevice, VerifyDevice,
// ResetDevice and CloseJob on a fresh simulated bus.
SimRun RunOnSimulator(const sim::SimConfig& config, const std::string& firmwarePath, SimRunLimits limits = {});

// Whether the run left the simulated memory equal to its region images.
bool MemoryHoldsImages(const SimRun& run);

// Packs Intel HEX `text` into a .tfw file at `path`. Returns false when the
// file cannot be written.
bool WriteFirmwareFile(const std::string& path, std::string_view text);
