// brimlo-cli images: the region images a device with the given layout would
// receive from a firmware file. The file is checked, the layout taken as a
// device query's reply would give it and the file mapped into its images
// (firmware/bootloader.h: LoadRegionImages); each region's own bytes are
// written as Intel HEX at byte address start × bytes per address. Data that
// no region holds, and records that give one address two values, are named
// in a warning.
#include <memory>
#include <string>
#include <vector>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "firmware/bootloader.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "firmware/intel_hex_writer.h"
#include "json_result.h"
#include "option_values.h"

namespace {

struct ImagesOptions {
    uint32_t family = 0;
    std::vector<std::string> regions;  // each "TYPE,START,LENGTH", checked by the parser
    std::string firmwarePath;
    std::string outPath;
    bool json = false;
};

std::string RegionName(int32_t index, const RegionEntry& region) {
    return "region " + std::to_string(index + 1) + " (" + std::to_string(region.type) + "," +
           std::to_string(region.start) + "," + std::to_string(region.length) + ")";
}

// Maps the file into the images and writes them; empty, or what went wrong.
std::string WriteImages(const ImagesOptions& options, size_t& written) {
    const int32_t bytesPerAddress = BytesPerAddressForFamily(options.family);
    RegionEntry regions[kMaxRegions];
    const auto regionCount = static_cast<int32_t>(options.regions.size());
    for (int32_t i = 0; i < regionCount; ++i) ParseRegionText(options.regions[i], regions[i]);

    DownloadJob job;
    FirmwareCheck check;
    const std::shared_ptr<const CheckedFirmware> firmware = ReadCheckedFirmware(options.firmwarePath);
    if (UseCheckedFirmware(firmware, job, &check) != 1)
        return DescribeFirmwareFileRefusal(options.firmwarePath, check);
    if (firmware->conflict) Warn(options.firmwarePath + ": " + DescribeAddressConflict(*firmware->conflict));
    int32_t first = 0, second = 0;
    LoadRegionImages(job, regions, regionCount, bytesPerAddress, first, second);
    switch (job.fault) {
        case JobFault::None: break;
        case JobFault::OverlappingRegions:
            return RegionName(first, regions[first]) + " and " + RegionName(second, regions[second]) + " overlap";
        case JobFault::RegionTooLarge:
            return RegionName(first, regions[first]) + ": too large, or beyond the 32-bit byte addresses";
        default: return options.firmwarePath + ": " + DescribeJobFault(job.fault);
    }
    if (job.mapped.outsideBytes > 0) Warn(options.firmwarePath + ": " + DescribeOutsideBytes(job.mapped.outsideBytes));

    IntelHexWriter writer;
    written = 0;
    for (int32_t i = 0; i < regionCount; ++i) {
        const uint64_t own = static_cast<uint64_t>(regions[i].length) * static_cast<uint64_t>(bytesPerAddress);
        writer.Add(regions[i].start * static_cast<uint32_t>(bytesPerAddress), job.images[i].Bytes(),
                   static_cast<size_t>(own));
        written += static_cast<size_t>(own);
    }
    std::string error;
    if (!WriteWholeFile(options.outPath, writer.Finish(), error)) return error;
    return "";
}

int RunImages(const ImagesOptions& options) {
    size_t written = 0;
    const std::string error = WriteImages(options, written);
    if (!options.json) return error.empty() ? kExitSuccess : Fail(error);
    const bool done = error.empty();
    const nlohmann::json fields = {
        {"file", options.firmwarePath},
        {"output", done ? nlohmann::json(options.outPath) : nlohmann::json()},
        {"family", options.family},
        {"regions", options.regions},
        {"bytes", done ? nlohmann::json(written) : nlohmann::json()},
    };
    return PrintJsonResult(fields, done ? "written" : "failed", done ? kExitSuccess : kExitFailure, error);
}

}  // namespace

void DefineImages(CommandSet& commands) {
    auto options = std::make_shared<ImagesOptions>();
    CLI::App* command = commands.Add(
        "images", "Write the region images a device of a given layout receives from a firmware file",
        "--family F --region TYPE,START,LENGTH [--region ...] FILE.tfw -o OUT.hex [--json]",
        "The regions are given in the device's order, as its query reply lists them; START and LENGTH count device "
        "addresses.",
        [options] { return RunImages(*options); });
    command->add_option("--family", options->family, "The device family code: 1, 2 (two bytes per address) or 3")
        ->required()
        ->type_name("F")
        ->transform(NumberBetween(1, 3));
    command->add_option("--region", options->regions, "One region of the device (repeat, up to 6)")
        ->required()
        ->type_name("TYPE,START,LENGTH")
        ->allow_extra_args(false)
        ->check(RegionText());
    command->add_option("FILE.tfw", options->firmwarePath, "The firmware file")->required();
    command->add_option("-o,--output", options->outPath, "The Intel HEX file to write")->required()->type_name("OUT.hex");
    AddJsonOption(command, options->json, "Print the result as one JSON object");
    commands.AddCheck(command, [options]() -> std::string {
        if (options->regions.size() > static_cast<size_t>(kMaxRegions))
            return "--region: a device lists at most " + std::to_string(kMaxRegions) + " regions";
        return "";
    });
}
