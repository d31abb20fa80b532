// Whole bootloader runs on the simulated controller.
#include "sim_run.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "decoder/tfw_container.h"
#include "firmware/bootloader.h"
#include "firmware/firmware_file.h"
#include "os/thread.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_host.h"

namespace {

// Drives the bootloader job functions against a simulated controller plugged in in download mode,
// and copies the outcome into plain result structs. Each run builds its own bus, host and job, so
// runs share no state. The job is opened and the file validated before the device is queried;
// results are gathered from the job, its progress counters and the simulated bootloader.
constexpr uint16_t kVendorId = 0x2A5C;

}  // namespace

SimRun RunOnSimulator(const sim::SimConfig& config, const std::string& firmwarePath, SimRunLimits limits) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(config, kVendorId);
    controller.PlugIn(sim::SimMode::Download);
    sim::SimDeviceHost host(bus);
    sim::SimBootloader& bootloader = host.Bootloader(controller);

    SimRun run;
    DownloadJob job;
    job.ioTimeoutMs = limits.ioTimeoutMs;
    job.stallPeriodMs = limits.stallPeriodMs;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    // The job keeps pointers to these locals, so they must outlive its use of them.
    job.stop = &stop;
    JobProgress progress;
    job.progress = &progress;
    std::thread stopper;
    if (limits.stopWhen) {
        // The thread also leaves its loop when the run has ended, so a condition that never holds
        // cannot keep it alive. It then raises stop as well, which no longer matters.
        stopper = std::thread([&] {
            while (!ended && !limits.stopWhen(bootloader.Counts())) os::SleepMs(1);
            stop = true;
        });
    }
    run.opened = OpenJob(job, controller.HidPath(sim::SimMode::Download).c_str()) == 1 &&
                 ParseFirmwareFile(firmwarePath.c_str(), job) == 1;
    if (run.opened) {
        QueryDevice(job);
        ProgramDevice(job);
        VerifyDevice(job);
        for (int32_t i = 0; i < job.regionCount; ++i) {
            const uint64_t firstByte = static_cast<uint64_t>(job.regions[i].start) * job.bytesPerAddress;
            const size_t own = static_cast<size_t>(job.regions[i].length) * job.bytesPerAddress;
            // Copies the region's own bytes without the spare address, which the simulated memory
            // does not have to match.
            ByteVector image(job.images[i].Bytes(), job.images[i].Bytes() + own);
            for (size_t k = 0; k < own; ++k) {
                // The device cannot hold these bytes and they read back as 0x00, whatever the file
                // put there.
                if (IsMissingByte(firstByte + k, job.bytesPerAddress)) image[k] = 0x00;
            }
            run.images.push_back(std::move(image));
        }
        // Taken before the reset, so it tells how programming and verification ended.
        run.fault = job.fault;
    }
    run.reset = ResetDevice(job);
    run.state = job.state;
    // Must come before the join, or a stopper whose condition never holds would block here
    // forever.
    ended = true;
    if (stopper.joinable()) stopper.join();
    CloseJob(job);
    for (const std::vector<uint8_t>& region : bootloader.Memory()) run.memory.emplace_back(region.begin(), region.end());
    run.counts = bootloader.Counts();
    run.programTotal = progress.programTotal;
    run.programDone = progress.programDone;
    run.verifyTotal = progress.verifyTotal;
    run.verifyDone = progress.verifyDone;
    run.reportsWritten = progress.reportsWritten;
    run.repliesRead = progress.repliesRead;
    return run;
}

CompareRun CompareOnSimulator(const sim::SimConfig& config, const std::string& firmwarePath,
                              const std::vector<ByteVector>& memory) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(config, kVendorId);
    controller.PlugIn(sim::SimMode::Download);
    sim::SimDeviceHost host(bus);
    sim::SimBootloader& bootloader = host.Bootloader(controller);
    std::vector<std::vector<uint8_t>> loaded;
    for (const ByteVector& region : memory) loaded.emplace_back(region.begin(), region.end());
    CompareRun run;
    // The memory is loaded before the job opens, so the comparison sees it from the start.
    if (!bootloader.LoadMemory(loaded)) {
        run.fault = JobFault::MappingFailed;
        return run;
    }
    DownloadJob job;
    // If either step fails, the fault and state keep their defaults, None and JobIdle.
    if (OpenJob(job, controller.HidPath(sim::SimMode::Download).c_str()) == 1 &&
        ParseFirmwareFile(firmwarePath.c_str(), job) == 1) {
        QueryDevice(job);
        CompareDevice(job, run.differences);
        run.fault = job.fault;
        run.state = job.state;
        run.reset = ResetComparedDevice(job);
    }
    CloseJob(job);
    run.counts = bootloader.Counts();
    for (const std::vector<uint8_t>& region : bootloader.Memory()) run.memory.emplace_back(region.begin(), region.end());
    return run;
}

// Compares the number of regions, their sizes and their bytes.
bool MemoryHoldsImages(const SimRun& run) { return run.memory == run.images; }

bool WriteFirmwareFile(const std::string& path, std::string_view text) {
    std::vector<unsigned char> file;
    if (!tfw::EncodeTfw(text, file)) return false;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // The file is closed first, so it is closed even after a short write, and a failure while
    // flushing also counts.
    return std::fclose(out) == 0 && written;
}
