// Whole bootloads on the simulated controller over a USB full-speed link
// (one 64-byte report per 1 ms frame each way), from OpenJob to ResetDevice,
// for program images of 4 KiB to 1 MiB, each dense and half blank (every
// other 2 KiB block erased). For each it prints the time against the link
// bound and
// the share of one core the process used meanwhile (host and simulator
// together; under Wine the wineserver's share is not in it). Then the verification of one image with every core kept busy
// by spinning threads of the bench's own, for the length of each run,
// against the same verification on an idle machine.
//
// The link bound is what a perfect host needs, worked out here from the
// firmware's bytes and the region table alone, never from what the
// simulated device took: one frame for every report the conversation must
// send (the query, the erase and the query after it, one program request per
// packet that holds a byte other than erased, a program complete after each
// gap and at each region's end, one read-back request per packet of every
// region but those of type 3, the reset), plus the two replies that are
// waited for and the last read-back reply's way back.
//
// The same program runs natively and, built for Windows, under Wine; its
// times are taken inside the process, so Wine's start-up is not in them.
//
//   bench_bootload [--report-us N] [--completion-us N] [--model frames|per_report]
//                  [--runs N] [--sizes KIB,KIB,...] [--busy-size KIB (0: none)]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "decoder/tfw_container.h"
#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "firmware/intel_hex_writer.h"
#include "os/thread.h"
#include "sim/sim_bootloader.h"
#include "sim/sim_bus.h"
#include "sim/sim_config.h"
#include "sim/sim_device_host.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kAppStart = 0x1400;  // device address of the program region
constexpr uint32_t kBlock = 2048;       // data and blank blocks alternate in a half-blank image
constexpr uint32_t kLargeKib = 1024;    // images this large run once: a run takes half a minute
constexpr uint32_t kGoalKib = 256;      // the dense image the goals are set for

struct Options {
    uint32_t reportUs = 1000;
    uint32_t completionUs = 55;  // when in its frame the host sees a write end
    sim::SimLinkModel model = sim::SimLinkModel::Frames;
    int runs = 3;  // per shape below kLargeKib; one at and above it
    std::vector<uint32_t> sizesKib = {4, 16, 64, 256, 1024};
    uint32_t busySizeKib = 256;
};

struct Shape {
    uint32_t sizeKib;
    bool halfBlank;
};

// The controller for an image of `sizeKib` KiB: family 2 (two bytes per
// address), 56-byte packets, a reset vector, the program region and the
// configuration words.
sim::SimConfig ConfigFor(const Options& options, const Shape& shape) {
    sim::SimConfig config;
    config.family = 2;
    config.packetSize = 56;
    config.regions = {{1, 0x0000, 0x0004}, {1, kAppStart, shape.sizeKib * 1024 / 2}, {3, 0xF80000, 0x0018}};
    config.reportUs = options.reportUs;
    config.completionUs = options.completionUs;
    config.linkModel = options.model;
    return config;
}

// The firmware's bytes at their HEX byte addresses (device address × 2): a
// reset vector, the program region (with every other block blank when half
// blank) and the configuration words.
struct FirmwareBlock {
    uint64_t address;
    std::vector<unsigned char> bytes;
};

std::vector<FirmwareBlock> FirmwareBlocks(const Shape& shape) {
    std::vector<FirmwareBlock> blocks;
    blocks.push_back({0, {0x00, 0x14, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}});
    const uint32_t count = shape.sizeKib * 1024 / kBlock;
    for (uint32_t block = 0; block < count; block += shape.halfBlank ? 2 : 1) {
        std::vector<unsigned char> bytes(kBlock);
        for (uint32_t i = 0; i < kBlock; ++i) bytes[i] = i % 4 == 3 ? 0 : static_cast<unsigned char>(i * 13 + block);
        blocks.push_back({uint64_t{kAppStart} * 2 + uint64_t{block} * kBlock, std::move(bytes)});
    }
    blocks.push_back({uint64_t{0xF80000} * 2, std::vector<unsigned char>(0x30, 0xCF)});
    return blocks;
}

std::string FirmwareText(const Shape& shape) {
    IntelHexWriter hex;
    for (const FirmwareBlock& block : FirmwareBlocks(shape))
        hex.Add(static_cast<uint32_t>(block.address), block.bytes.data(), block.bytes.size());
    return hex.Finish();
}

// The reports a perfect host sends for the firmware on a device with
// `config`'s region table and packet size (family 2: two bytes per address,
// the second byte of every odd address missing).
uint64_t ReportsToSend(const sim::SimConfig& config, const std::vector<FirmwareBlock>& firmware) {
    constexpr uint64_t kBytesPerAddress = 2;
    const uint64_t packetBytes = config.packetSize - config.packetSize % kBytesPerAddress;
    uint64_t reports = 3 + 1;  // query, erase, query after the erase; reset
    for (const bool typeThree : {true, false}) {
        for (const sim::SimRegion& region : config.regions) {
            if ((region.type == 3) != typeThree) continue;
            const uint64_t first = region.start * kBytesPerAddress;
            const uint64_t count = region.length * kBytesPerAddress;
            std::vector<unsigned char> image(count, 0xFF);
            for (const FirmwareBlock& block : firmware) {
                for (size_t i = 0; i < block.bytes.size(); ++i) {
                    if (block.address + i >= first && block.address + i - first < count)
                        image[block.address + i - first] = block.bytes[i];
                }
            }
            bool gap = false;
            for (uint64_t at = 0; at < count; at += packetBytes) {
                bool blank = true;
                for (uint64_t i = at; i < std::min(count, at + packetBytes); ++i) {
                    if (image[i] != 0xFF && (first + i) % 4 != 3) blank = false;
                }
                if (blank) {
                    gap = true;
                    continue;
                }
                reports += gap ? 2 : 1;
                gap = false;
            }
            reports += 1;  // the region's program complete
            if (!typeThree) reports += (count + packetBytes - 1) / packetBytes;  // read back
        }
    }
    return reports;
}

bool WriteFirmware(const std::string& path, const Shape& shape) {
    std::vector<unsigned char> file;
    if (!tfw::EncodeTfw(FirmwareText(shape), file)) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

struct Run {
    bool success = false;
    double seconds = 0;        // OpenJob to ResetDevice
    double programSeconds = 0;  // ProgramDevice alone
    double verifySeconds = 0;   // VerifyDevice alone
    double cpuSeconds = 0;     // the process's processor time meanwhile
    sim::SimLinkCounts counts;
};

Run Bootload(const sim::SimConfig& config, const std::string& firmware) {
    sim::SimBus bus;
    sim::SimController& controller = bus.AddController(config, 0x2A5C);
    controller.PlugIn(sim::SimMode::Download);
    sim::SimDeviceHost host(bus);
    sim::SimBootloader& bootloader = host.Bootloader(controller);

    Run run;
    DownloadJob job;
    const uint64_t cpuStart = os::ProcessCpuTimeUs();
    const Clock::time_point start = Clock::now();
    if (OpenJob(job, controller.HidPath(sim::SimMode::Download).c_str()) == 1 &&
        ParseFirmwareFile(firmware.c_str(), job) == 1) {
        QueryDevice(job);
        const Clock::time_point programStart = Clock::now();
        ProgramDevice(job);
        const Clock::time_point verifyStart = Clock::now();
        run.programSeconds = std::chrono::duration<double>(verifyStart - programStart).count();
        VerifyDevice(job);
        run.verifySeconds = std::chrono::duration<double>(Clock::now() - verifyStart).count();
        run.success = ResetDevice(job) == 1;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = static_cast<double>(os::ProcessCpuTimeUs() - cpuStart) / 1e6;
    CloseJob(job);
    run.counts = bootloader.Counts();
    return run;
}

// One spinning thread per core for as long as it lives.
class BusyCores {
public:
    BusyCores() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            threads_.emplace_back([this] {
                volatile uint64_t work = 0;
                while (!stop_.load(std::memory_order_relaxed)) work = work + 1;
            });
        }
    }
    ~BusyCores() {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
    }
    size_t Count() const { return threads_.size(); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The runs of one shape; false when one failed.
bool RunShape(const Options& options, const Shape& shape, bool busy, std::vector<Run>& runs) {
    const std::string path = "bench-bootload.tfw";
    if (!WriteFirmware(path, shape)) return false;
    const sim::SimConfig config = ConfigFor(options, shape);
    const int count = shape.sizeKib >= kLargeKib ? 1 : options.runs;
    for (int i = 0; i < count; ++i) {
        Run run;
        if (busy) {
            BusyCores load;
            run = Bootload(config, path);
        } else {
            run = Bootload(config, path);
        }
        if (!run.success) {
            std::fprintf(stderr, "bench_bootload: the run of %u KiB failed\n", shape.sizeKib);
            std::remove(path.c_str());
            return false;
        }
        runs.push_back(run);
    }
    std::remove(path.c_str());
    return true;
}

std::vector<uint32_t> ParseSizes(const char* text) {
    std::vector<uint32_t> sizes;
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(p, &end, 10);
        if (end == p) break;
        // Whole 2 KiB blocks, so that half blank means half.
        if (value >= 4) sizes.push_back(static_cast<uint32_t>(value / 4 * 4));
        p = *end == ',' ? end + 1 : end;
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--report-us") options.reportUs = static_cast<uint32_t>(std::atoi(value));
        if (option == "--completion-us") options.completionUs = static_cast<uint32_t>(std::atoi(value));
        if (option == "--runs") options.runs = std::max(1, std::atoi(value));
        if (option == "--sizes") options.sizesKib = ParseSizes(value);
        if (option == "--busy-size") options.busySizeKib = static_cast<uint32_t>(std::max(0, std::atoi(value))) / 4 * 4;
        if (option == "--model")
            options.model = std::strcmp(value, "per_report") == 0 ? sim::SimLinkModel::PerReport : sim::SimLinkModel::Frames;
    }
    const double reportSeconds = options.reportUs / 1e6;
    std::printf("bootloads on the simulated link, report_us = %u, completion_us = %u, model %s, %d run(s) each "
                "below %u KiB, one above (medians)\n",
                options.reportUs, options.completionUs,
                options.model == sim::SimLinkModel::Frames ? "frames" : "per_report", options.runs, kLargeKib);
    // The first run of a process pays for loading the decoding library and
    // touching fresh memory; it is not counted.
    std::vector<Run> warmUp;
    if (!RunShape(options, Shape{4, false}, false, warmUp)) return 1;
    std::printf("  %-9s %-11s %9s %9s %8s %7s %9s %9s %8s %8s\n", "image", "fill", "time s", "bound s", "ratio",
                "cpu %", "program s", "verify s", "needed", "taken");
    double worstRatio = 0, worstCpu = 0, goalRatio = 0, goalCpu = 0;
    for (const uint32_t size : options.sizesKib) {
        for (const bool halfBlank : {false, true}) {
            std::vector<Run> runs;
            if (!RunShape(options, Shape{size, halfBlank}, false, runs)) return 1;
            std::vector<double> times, program, verify;
            double cpuSeconds = 0, wallSeconds = 0;
            for (const Run& run : runs) {
                times.push_back(run.seconds);
                program.push_back(run.programSeconds);
                verify.push_back(run.verifySeconds);
                cpuSeconds += run.cpuSeconds;
                wallSeconds += run.seconds;
            }
            const uint64_t reports = ReportsToSend(ConfigFor(options, Shape{size, halfBlank}),
                                                   FirmwareBlocks(Shape{size, halfBlank}));
            const double bound = static_cast<double>(reports + 2 + 1) * reportSeconds;
            const double ratio = bound > 0 ? Median(times) / bound : 0.0;
            // Over all runs of the shape: the system counts processor time in
            // ticks (10 ms under Wine), too coarse for one short run.
            const double cpu = 100.0 * cpuSeconds / wallSeconds;
            worstRatio = std::max(worstRatio, ratio);
            worstCpu = std::max(worstCpu, cpu);
            if (size == kGoalKib && !halfBlank) goalRatio = ratio, goalCpu = cpu;
            // Reports the bound counts against those the device took: a host
            // that sends more than it must shows here.
            std::printf("  %5u KiB %-11s %9.3f %9.3f %8.3f %7.1f %9.3f %9.3f %8llu %8u\n", size,
                        halfBlank ? "half blank" : "dense", Median(times), bound, ratio, cpu, Median(program),
                        Median(verify), static_cast<unsigned long long>(reports), runs.back().counts.reportsTaken);
            std::fflush(stdout);
        }
    }
    if (goalRatio > 0) {
        std::printf("  %u KiB dense: time / link bound %.3f (goal at most 1.02 natively, 1.05 under Wine), "
                    "CPU %.1f %% of one core (goal at most 10 %%)\n",
                    kGoalKib, goalRatio, goalCpu);
    }
    std::printf("  worst of all shapes: time / link bound %.3f, CPU %.1f %%\n", worstRatio, worstCpu);

    if (options.busySizeKib == 0) return 0;
    std::vector<Run> idle, busy;
    const Shape shape{options.busySizeKib, false};
    if (!RunShape(options, shape, false, idle) || !RunShape(options, shape, true, busy)) return 1;
    std::vector<double> idleTimes, busyTimes;
    for (const Run& run : idle) idleTimes.push_back(run.verifySeconds);
    for (const Run& run : busy) busyTimes.push_back(run.verifySeconds);
    std::printf("verification of a %u KiB dense image, %u spinning threads against none\n", shape.sizeKib,
                std::max(1u, std::thread::hardware_concurrency()));
    std::printf("  idle %.3f s, every core busy %.3f s: %.3f x idle (goal at most 1.1)\n", Median(idleTimes),
                Median(busyTimes), Median(busyTimes) / Median(idleTimes));
    return 0;
}
