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
#include "option_values.h"

namespace {

struct ImagesOptions {
    uint32_t family = 0;
    std::vector<std::string> regions;  // each "TYPE,START,LENGTH", checked by the parser
    std::string firmwarePath;
    std::string outPath;
};

std::string RegionName(int32_t index, const RegionEntry& region) {
    return "region " + std::to_string(index + 1) + " (" + std::to_string(region.type) + "," +
           std::to_string(region.start) + "," + std::to_string(region.length) + ")";
}

int RunImages(const ImagesOptions& options) {
    const int32_t bytesPerAddress = BytesPerAddressForFamily(options.family);
    RegionEntry regions[kMaxRegions];
    const auto regionCount = static_cast<int32_t>(options.regions.size());
    for (int32_t i = 0; i < regionCount; ++i) ParseRegionText(options.regions[i], regions[i]);

    DownloadJob job;
    FirmwareCheck check;
    const std::shared_ptr<const CheckedFirmware> firmware = ReadCheckedFirmware(options.firmwarePath);
    if (UseCheckedFirmware(firmware, job, &check) != 1)
        return Fail(DescribeFirmwareFileRefusal(options.firmwarePath, check));
    if (firmware->conflict) Warn(options.firmwarePath + ": " + DescribeAddressConflict(*firmware->conflict));
    int32_t first = 0, second = 0;
    LoadRegionImages(job, regions, regionCount, bytesPerAddress, first, second);
    switch (job.fault) {
        case JobFault::None: break;
        case JobFault::OverlappingRegions:
            return Fail(RegionName(first, regions[first]) + " and " + RegionName(second, regions[second]) + " overlap");
        case JobFault::RegionTooLarge:
            return Fail(RegionName(first, regions[first]) + ": too large, or beyond the 32-bit byte addresses");
        default: return Fail(options.firmwarePath + ": " + DescribeJobFault(job.fault));
    }
    if (job.mapped.outsideBytes > 0) Warn(options.firmwarePath + ": " + DescribeOutsideBytes(job.mapped.outsideBytes));

    IntelHexWriter writer;
    for (int32_t i = 0; i < regionCount; ++i) {
        const uint64_t own = static_cast<uint64_t>(regions[i].length) * static_cast<uint64_t>(bytesPerAddress);
        writer.Add(regions[i].start * static_cast<uint32_t>(bytesPerAddress), job.images[i].Bytes(),
                   static_cast<size_t>(own));
    }
    std::string error;
    if (!WriteWholeFile(options.outPath, writer.Finish(), error)) return Fail(error);
    return kExitSuccess;
}

}  // namespace

void DefineImages(CommandSet& commands) {
    auto options = std::make_shared<ImagesOptions>();
    CLI::App* command = commands.Add(
        "images", "Write the region images a device of a given layout receives from a firmware file",
        "--family F --region TYPE,START,LENGTH [--region ...] FILE.tfw -o OUT.hex",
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
    commands.AddCheck(command, [options]() -> std::string {
        if (options->regions.size() > static_cast<size_t>(kMaxRegions))
            return "--region: a device lists at most " + std::to_string(kMaxRegions) + " regions";
        return "";
    });
}
