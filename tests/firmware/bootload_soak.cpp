// The bootloader soak: many whole runs on simulated bootloaders of random
// shape (family, packet data size, region table), with the demo firmware or
// firmware made up for the run, and now and then one injected fault of a
// random kind at a random report number. It counts the false successes
// (ResetDevice reporting success while the simulated memory differs from
// the region images or, for generated firmware, from the file itself), the
// refusals at the query that still let something be erased or programmed,
// and the fault-free runs on a served shape that failed all the same.
//
//   firmware_soak [--seed N] [--first R] [--runs N] [--seconds S] [--demo FILE.tfw]
//                 [--work DIR] [--verbose]
//
// Run r uses the generator seeded with seed and r, so `--seed N --first R
// --runs 1 --verbose` repeats one run alone. Exits 1 when any count above is
// not 0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "firmware/intel_hex_writer.h"
#include "sim_run.h"

namespace {

using Random = std::mt19937_64;

// The demo controller's layout (demo/brimlo-demo.ini).
const std::vector<sim::SimRegion> kDemoLayout = {{1, 0x0000, 0x0004}, {1, 0x1400, 0x9C00}, {3, 0xF80000, 0x0018}};

uint32_t Uniform(Random& random, uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(random);
}

bool Chance(Random& random, uint32_t percent) { return Uniform(random, 1, 100) <= percent; }

// A start that exercises the special places: 0, the boot copy at 5120, the
// configuration words, odd and even addresses near them, or anywhere low.
uint32_t RandomStart(Random& random) {
    switch (Uniform(random, 0, 5)) {
        case 0: return Uniform(random, 0, 3);
        case 1: return 5120 + Uniform(random, 0, 2);
        case 2: return 0xF80000 + Uniform(random, 0, 3);
        default: return Uniform(random, 0, 0x20000);
    }
}

bool SharesAnAddressOrStart(const sim::SimRegion& a, const sim::SimRegion& b) {
    return a.start == b.start || (static_cast<uint64_t>(a.start) < static_cast<uint64_t>(b.start) + b.length &&
                                  static_cast<uint64_t>(b.start) < static_cast<uint64_t>(a.start) + a.length);
}

// Regions that mostly keep apart (a few tries each), and now and then one
// that overlaps or repeats another on purpose.
std::vector<sim::SimRegion> RandomRegions(Random& random) {
    std::vector<sim::SimRegion> regions(Uniform(random, 0, 6));
    for (size_t i = 0; i < regions.size(); ++i) {
        sim::SimRegion& region = regions[i];
        region.type = static_cast<uint8_t>(Uniform(random, 0, 4) == 0 ? Uniform(random, 0, 254) : Uniform(random, 1, 3));
        for (int attempt = 0; attempt < 4; ++attempt) {
            region.start = RandomStart(random);
            region.length = Chance(random, 10) ? 0 : Uniform(random, 1, Chance(random, 20) ? 0x1000 : 0x120);
            bool apart = true;
            for (size_t k = 0; k < i; ++k) apart = apart && !SharesAnAddressOrStart(region, regions[k]);
            if (apart) break;
        }
    }
    if (regions.size() >= 2 && Chance(random, 10)) {
        const sim::SimRegion& other = regions[Uniform(random, 0, static_cast<uint32_t>(regions.size()) - 2)];
        regions.back().start = other.start + (other.length == 0 ? 0 : Uniform(random, 0, other.length - 1));
    }
    return regions;
}

// The data bytes of a file by byte address, the last record's where records
// overlap.
using FileBytes = std::map<uint64_t, unsigned char>;

// Firmware for `regions`: records of random length and content scattered
// over them and a little beyond, sometimes the first six bytes of the file,
// in random order. `fileBytes` receives what the file holds.
std::string RandomFirmware(Random& random, const std::vector<sim::SimRegion>& regions, uint32_t bytesPerAddress,
                           FileBytes& fileBytes) {
    IntelHexWriter writer;
    std::vector<unsigned char> bytes;
    fileBytes.clear();
    auto add = [&](uint64_t address, size_t count) {
        if (address + count > UINT32_MAX) return;
        bytes.resize(count);
        const uint32_t kind = Uniform(random, 0, 3);
        for (unsigned char& b : bytes) b = kind == 0 ? 0xFF : static_cast<unsigned char>(Uniform(random, 0, 255));
        writer.Add(static_cast<uint32_t>(address), bytes.data(), bytes.size());
        for (size_t k = 0; k < count; ++k) fileBytes[address + k] = bytes[k];
    };
    if (Chance(random, 50)) add(0, Uniform(random, 1, 16));
    for (const sim::SimRegion& region : regions) {
        const uint64_t first = static_cast<uint64_t>(region.start) * bytesPerAddress;
        const uint64_t size = static_cast<uint64_t>(region.length) * bytesPerAddress;
        for (uint32_t n = Uniform(random, 0, 8); n > 0; --n) {
            const uint64_t at = first + (size == 0 ? 0 : Uniform(random, 0, static_cast<uint32_t>(size - 1)));
            add(at, Uniform(random, 1, 200));
        }
    }
    return writer.Finish();
}

// An upper bound of the reports a run on this shape exchanges, to place a
// fault somewhere inside it.
uint32_t ReportEstimate(const sim::SimConfig& config) {
    const uint32_t bytesPerAddress = config.family == 2 ? 2 : 1;
    const uint32_t perPacket = std::max<uint32_t>(1, config.packetSize / bytesPerAddress * bytesPerAddress);
    uint64_t reports = 6;
    for (const sim::SimRegion& region : config.regions)
        reports += 2 * (static_cast<uint64_t>(region.length) * bytesPerAddress / perPacket + 2);
    return static_cast<uint32_t>(std::min<uint64_t>(reports, 20000));
}

// One fault of a random kind at a random report number, or none; returns
// its name.
const char* InjectFault(Random& random, sim::SimConfig& config) {
    if (Chance(random, 35)) return "none";
    const uint32_t at = Uniform(random, 1, ReportEstimate(config));
    switch (Uniform(random, 0, 4)) {
        case 0: config.unplugAfterReports = at; return "unplug_after_reports";
        case 1: config.dropReply = at; return "drop_reply";
        case 2:
            config.corruptReadBack = at;
            config.corruptReadBackByte = Uniform(random, 0, 57);
            return "corrupt_readback";
        case 3: config.stallWrite = at; return "stall_write";
        default: config.failOpen = Uniform(random, 1, 5); return "fail_open";
    }
}

// Whether the simulated memory holds, at every byte of every region, the
// file's byte for that address (0xFF where the file has none, 0x00 where
// the device lacks the byte). An oracle of its own, apart from the images
// the tool built. With two bytes per address the bytes near address 0, the
// boot copy's bytes at kBootCopyRegionStart (whichever region holds them)
// and the first bytes of a region that starts there follow rules of their
// own and are left out.
bool MemoryHoldsTheFile(const SimRun& run, const sim::SimConfig& config, const FileBytes& fileBytes) {
    const uint32_t bytesPerAddress = config.family == 2 ? 2 : 1;
    if (run.memory.size() != config.regions.size()) return false;
    for (size_t i = 0; i < config.regions.size(); ++i) {
        const uint64_t first = static_cast<uint64_t>(config.regions[i].start) * bytesPerAddress;
        const uint64_t size = static_cast<uint64_t>(config.regions[i].length) * bytesPerAddress;
        if (run.memory[i].size() != size) return false;
        for (uint64_t n = 0; n < size; ++n) {
            const uint64_t address = first + n;
            const uint64_t bootCopy = uint64_t{kBootCopyRegionStart} * 2;
            const bool ownRules = bytesPerAddress == 2 &&
                                  (address < 16 || (address >= bootCopy && address < bootCopy + kBootCopyBytes) ||
                                   (config.regions[i].start == kBootCopyRegionStart && n < kBootCopyBytes));
            if (ownRules) continue;
            const auto found = fileBytes.find(address);
            const unsigned char expected = IsMissingByte(address, static_cast<int32_t>(bytesPerAddress)) ? 0x00
                                           : found != fileBytes.end()                                  ? found->second
                                                                                                         : 0xFF;
            if (run.memory[i][n] != expected) return false;
        }
    }
    return true;
}

struct Tally {
    uint64_t runs = 0, successes = 0, refusals = 0, failures = 0;
    uint64_t falseSuccesses = 0, uncleanRefusals = 0, unexpectedFailures = 0;
};

struct Options {
    uint64_t seed = 1;
    uint64_t first = 0;
    uint64_t runs = 1000;
    double seconds = 0;  // 0: no limit
    std::string demo;
    std::string work = ".";
    bool verbose = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (option == "--seed")
            options.seed = std::strtoull(value.c_str(), nullptr, 0);
        else if (option == "--first")
            options.first = std::strtoull(value.c_str(), nullptr, 0);
        else if (option == "--runs")
            options.runs = std::strtoull(value.c_str(), nullptr, 0);
        else if (option == "--seconds")
            options.seconds = std::strtod(value.c_str(), nullptr);
        else if (option == "--demo")
            options.demo = value;
        else if (option == "--work")
            options.work = value;
        else
            return false;
    }
    return true;
}

std::string Describe(const sim::SimConfig& config, bool demo, const char* fault) {
    std::string text = "family " + std::to_string(config.family) + ", packet size " +
                       std::to_string(config.packetSize) + ", " + (demo ? "demo" : "generated") + " firmware, regions";
    for (const sim::SimRegion& region : config.regions)
        text += " " + std::to_string(region.type) + "," + std::to_string(region.start) + "," +
                std::to_string(region.length);
    return text + ", fault " + fault;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: firmware_soak [--seed N] [--first R] [--runs N] [--seconds S] [--demo FILE.tfw] "
                     "[--work DIR] [--verbose]\n");
        return 2;
    }
    // Named by seed and first run, so that soaks side by side in one folder
    // keep to their own files.
    const std::string generated =
        options.work + "/soak-" + std::to_string(options.seed) + "-" + std::to_string(options.first) + ".tfw";
    const SimRunLimits limits{1000, 300, {}};  // a fault costs a fraction of a second, not 5 to 20 s
    const auto began = std::chrono::steady_clock::now();
    Tally tally;

    for (uint64_t r = options.first; r < options.first + options.runs; ++r) {
        if (options.seconds > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() > options.seconds)
            break;
        std::seed_seq seeds{options.seed, r};
        Random random(seeds);

        sim::SimConfig config;
        config.reportUs = 0;
        const bool demo = !options.demo.empty() && Chance(random, 20);
        config.family = static_cast<uint8_t>(demo ? 2 : Uniform(random, 1, 3));
        if (Chance(random, 3)) config.family = static_cast<uint8_t>(Uniform(random, 0, 255));
        config.packetSize = static_cast<uint8_t>(Chance(random, 5) ? Uniform(random, 0, 255) : Uniform(random, 1, 58));
        config.regions = demo && Chance(random, 50) ? kDemoLayout : RandomRegions(random);
        std::string firmware = options.demo;
        FileBytes fileBytes;
        if (!demo) {
            if (!WriteFirmwareFile(generated,
                                   RandomFirmware(random, config.regions, config.family == 2 ? 2 : 1, fileBytes))) {
                std::fprintf(stderr, "cannot write %s\n", generated.c_str());
                return 2;
            }
            firmware = generated;
        }
        const char* fault = InjectFault(random, config);

        const SimRun run = RunOnSimulator(config, firmware, limits);
        ++tally.runs;
        std::string verdict;
        if (run.reset == 1) {
            ++tally.successes;
            if (!MemoryHoldsImages(run) || (!demo && !MemoryHoldsTheFile(run, config, fileBytes))) {
                ++tally.falseSuccesses;
                verdict = "FALSE SUCCESS";
            }
        } else if (run.state == JobFileChecked) {
            ++tally.refusals;
            if (run.counts.erases != 0 || run.counts.programRequests != 0) {
                ++tally.uncleanRefusals;
                verdict = "REFUSED AFTER WRITING";
            }
        } else {
            ++tally.failures;
            if (std::string(fault) == "none" && run.opened && run.state != JobIdle) {
                ++tally.unexpectedFailures;
                verdict = "UNEXPECTED FAILURE";
            }
        }
        if (options.verbose || !verdict.empty()) {
            std::printf("run %llu: %s: %s (%s)\n", static_cast<unsigned long long>(r),
                        Describe(config, demo, fault).c_str(),
                        verdict.empty() ? (run.reset == 1 ? "success" : "failure") : verdict.c_str(),
                        DescribeJobFault(run.fault));
        }
    }
    std::remove(generated.c_str());

    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf(
        "seed %llu: %llu runs in %.1f s: %llu successes, %llu refusals at the query, %llu failures; "
        "false successes %llu, refusals after writing %llu, unexpected failures %llu\n",
        static_cast<unsigned long long>(options.seed), static_cast<unsigned long long>(tally.runs), elapsed,
        static_cast<unsigned long long>(tally.successes), static_cast<unsigned long long>(tally.refusals),
        static_cast<unsigned long long>(tally.failures), static_cast<unsigned long long>(tally.falseSuccesses),
        static_cast<unsigned long long>(tally.uncleanRefusals),
        static_cast<unsigned long long>(tally.unexpectedFailures));
    return tally.falseSuccesses + tally.uncleanRefusals + tally.unexpectedFailures == 0 ? 0 : 1;
}
