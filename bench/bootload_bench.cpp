// A whole bootload on the simulated controller over a USB full-speed link
// (one 64-byte report per millisecond each way): a 96 KiB program image,
// half of it blank, from OpenJob to ResetDevice. Prints the time against the
// link bound (every report that had to cross, one report time each, plus the
// two replies that are waited for and the last read-back reply's way back)
// and the program reports sent against a packet for every packet.
//
//   bench_bootload [--report-us N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "decoder/tfw_container.h"
#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "firmware/intel_hex_writer.h"
#include "sim/sim_bootloader.h"
#include "sim/sim_bus.h"
#include "sim/sim_config.h"
#include "sim/sim_device_host.h"

namespace {

constexpr uint32_t kAppStart = 0x1400;     // device address of the program region
constexpr uint32_t kAppLength = 0xC000;    // 48 Ki addresses: 96 KiB at two bytes each
constexpr uint32_t kBlock = 2048;          // data and blank blocks alternate

// The firmware text: a reset vector, the program region with every other
// 2 KiB block blank, and the configuration words.
std::string FirmwareText() {
    IntelHexWriter hex;
    auto put = [&](uint32_t address, const std::vector<unsigned char>& bytes) {
        hex.Add(address, bytes.data(), bytes.size());
    };
    put(0, {0x00, 0x14, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
    for (uint32_t block = 0; block < kAppLength * 2 / kBlock; block += 2) {
        std::vector<unsigned char> bytes(kBlock);
        for (uint32_t i = 0; i < kBlock; ++i) bytes[i] = i % 4 == 3 ? 0 : static_cast<unsigned char>(i * 13 + block);
        put(kAppStart * 2 + block * kBlock, bytes);
    }
    put(0xF80000 * 2, std::vector<unsigned char>(0x30, 0xCF));
    return hex.Finish();
}

struct Run {
    double seconds = 0;
    bool success = false;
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
    const auto start = std::chrono::steady_clock::now();
    if (OpenJob(job, controller.HidPath(sim::SimMode::Download).c_str()) == 1 &&
        ParseFirmwareFile(firmware.c_str(), job) == 1) {
        QueryDevice(job);
        ProgramDevice(job);
        VerifyDevice(job);
        run.success = ResetDevice(job) == 1;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    CloseJob(job);
    run.counts = bootloader.Counts();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t reportUs = 1000;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--report-us") == 0) reportUs = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }

    sim::SimConfig config;
    config.family = 2;
    config.packetSize = 56;
    config.regions = {{1, 0x0000, 0x0004}, {1, kAppStart, kAppLength}, {3, 0xF80000, 0x0018}};
    config.reportUs = reportUs;

    std::vector<unsigned char> file;
    if (!tfw::EncodeTfw(FirmwareText(), file)) return 1;
    const std::string path = "bench-bootload.tfw";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));

    std::vector<double> times;
    Run last;
    for (int i = 0; i < runs; ++i) {
        last = Bootload(config, path);
        if (!last.success) {
            std::fprintf(stderr, "bench_bootload: the run failed\n");
            return 1;
        }
        times.push_back(last.seconds);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];

    // Every report the host wrote crosses once; the query's reply and the
    // reply after the erase are waited for; the last read-back reply has to
    // come back after the last request.
    const uint32_t crossings = last.counts.reportsTaken + 2 + 1;
    const double bound = crossings * (reportUs / 1e6);
    uint32_t everyPacket = 0;
    for (const sim::SimRegion& region : config.regions) {
        everyPacket += (region.length * 2 + config.packetSize - 1) / config.packetSize;
    }

    std::printf("bootload of a 96 KiB program image (half blank), report_us = %u, %d runs\n", reportUs, runs);
    std::printf("  time (median)        %.3f s   (best %.3f s)\n", median, times.front());
    std::printf("  link bound           %.3f s   (%u report times)\n", bound, crossings);
    std::printf("  time / link bound    %.3f     (target at most 1.15)\n", bound > 0 ? median / bound : 0.0);
    std::printf("  program requests     %u       (a packet for every packet: %u)\n", last.counts.programRequests,
                everyPacket);
    std::printf("  program completes    %u\n", last.counts.programCompletes);
    std::printf("  read-back requests   %u\n", last.counts.readBackRequests);
    std::remove(path.c_str());
    return 0;
}
