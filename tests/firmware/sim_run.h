// Whole bootloader runs on a simulated controller that starts in download
// mode, as brimlo-cli bootload --simulate runs them, for the run tests and
// the soak: the outcome, the region images the job built and what the
// simulated memory holds afterwards.
#pragma once

#include <cstdint>
#include <functional>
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
    // When set, the job's stop flag is raised once this holds for what has
    // crossed the link (looked at every millisecond while the run goes on).
    std::function<bool(const sim::SimLinkCounts&)> stopWhen;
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
    // The job's progress counters at the end (JobProgress).
    uint64_t programTotal = 0, programDone = 0, verifyTotal = 0, verifyDone = 0;
    uint32_t reportsWritten = 0, repliesRead = 0;
};

// Runs OpenJob, ParseFirmwareFile, QueryDevice, ProgramDevice, VerifyDevice,
// ResetDevice and CloseJob on a fresh simulated bus.
SimRun RunOnSimulator(const sim::SimConfig& config, const std::string& firmwarePath, SimRunLimits limits = {});

// What a comparison found on a simulated bootloader whose memory was loaded
// with `memory` (laid out as SimBootloader::Memory() gives it).
struct CompareRun {
    JobFault fault = JobFault::None;
    int32_t state = JobIdle;
    std::vector<RegionDifference> differences;
    int32_t reset = 0;  // ResetComparedDevice's result
    sim::SimLinkCounts counts;
    std::vector<ByteVector> memory;  // afterwards
};

// Runs OpenJob, ParseFirmwareFile, QueryDevice, CompareDevice and
// ResetComparedDevice on a fresh simulated bus.
CompareRun CompareOnSimulator(const sim::SimConfig& config, const std::string& firmwarePath,
                              const std::vector<ByteVector>& memory);

// Whether the run left the simulated memory equal to its region images.
bool MemoryHoldsImages(const SimRun& run);

// Packs Intel HEX `text` into a .tfw file at `path`. Returns false when the
// file cannot be written.
bool WriteFirmwareFile(const std::string& path, std::string_view text);
