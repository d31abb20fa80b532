// brimlo-cli images: the region images a device with the given layout would
// receive from a firmware file. Runs the validation pass, prepares the images
// as the device query does, runs the mapping pass and writes each region's
// own bytes as Intel HEX at byte address start × bytes per address.
#include <string>

#include "cli_support.h"
#include "commands.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "firmware/intel_hex_writer.h"
#include "firmware/region_image.h"

namespace {

constexpr const char* kUsage = "images --family F --region TYPE,START,LENGTH [--region ...] FILE.tfw -o OUT.hex";

// Reads "TYPE,START,LENGTH".
bool ParseRegion(const std::string& text, RegionEntry& region) {
    const size_t first = text.find(',');
    const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos) return false;
    uint32_t type, start, length;
    if (!ParseNumber(std::string_view(text).substr(0, first), type) ||
        !ParseNumber(std::string_view(text).substr(first + 1, second - first - 1), start) ||
        !ParseNumber(std::string_view(text).substr(second + 1), length) || type > 0xFF)
        return false;
    region.type = static_cast<uint8_t>(type);
    region.start = start;
    region.length = length;
    return true;
}

// `index` counts from 0 and the name from 1: index 0 with type 1, start 0 and length 1024 gives
// "region 1 (1,0,1024)", in the form the user typed it.
std::string RegionName(int32_t index, const RegionEntry& region) {
    return "region " + std::to_string(index + 1) + " (" + std::to_string(region.type) + "," +
           std::to_string(region.start) + "," + std::to_string(region.length) + ")";
}

}  // namespace

int RunImages(const Arguments& arguments) {
    std::string familyText, firmwarePath, outPath;
    Arguments regionTexts;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--family" && hasValue)
            familyText = arguments[++i];
        else if (argument == "--region" && hasValue)
            regionTexts.push_back(arguments[++i]);
        else if (argument == "-o" && hasValue)
            outPath = arguments[++i];
        else if (!argument.empty() && argument[0] != '-' && firmwarePath.empty())
            firmwarePath = argument;
        else
            return Usage(kUsage);
    }
    if (familyText.empty() || regionTexts.empty() || firmwarePath.empty() || outPath.empty()) return Usage(kUsage);

    uint32_t family = 0;
    DownloadJob job;
    if (!ParseNumber(familyText, family) || BytesPerAddressForFamily(family) == 0)
        return Fail("unknown family code " + familyText + " (known: 1, 2, 3)");
    const int32_t bytesPerAddress = BytesPerAddressForFamily(family);

    if (regionTexts.size() > static_cast<size_t>(kMaxRegions))
        return Fail("a device lists at most " + std::to_string(kMaxRegions) + " regions");
    RegionEntry regions[kMaxRegions];
    const auto regionCount = static_cast<int32_t>(regionTexts.size());
    for (int32_t i = 0; i < regionCount; ++i) {
        if (!ParseRegion(regionTexts[i], regions[i]))
            return Fail("--region " + regionTexts[i] + ": expected TYPE,START,LENGTH with TYPE 0 to 255");
        if (regions[i].type == 0xFF) return Fail(RegionName(i, regions[i]) + ": type 255 ends a region list");
        if (RegionImageSize(regions[i], bytesPerAddress) == 0)
            return Fail(RegionName(i, regions[i]) + ": too large, or beyond the 32-bit byte addresses");
    }
    // Each byte of the output must belong to one region only, as a device
    // query demands.
    int32_t first = 0, second = 0;
    if (FindOverlappingRegions(regions, regionCount, first, second))
        return Fail(RegionName(first, regions[first]) + " and " + RegionName(second, regions[second]) + " overlap");

    FirmwareCheck check;
    if (ParseFirmwareFile(firmwarePath.c_str(), job, &check) != 1) return Fail(FirmwareFailure(firmwarePath, check));

    // The layout a device query would report.
    for (int32_t i = 0; i < regionCount; ++i) job.regions[i] = regions[i];
    job.regionCount = regionCount;
    job.bytesPerAddress = bytesPerAddress;
    if (PrepareRegionImages(job) != 1) return Fail("not enough memory for the region images");
    job.state = JobIdle;
    if (ParseFirmwareFile(firmwarePath.c_str(), job, &check) != 1) return Fail(FirmwareFailure(firmwarePath, check));

    IntelHexWriter writer;
    for (int32_t i = 0; i < regionCount; ++i) {
        const uint64_t own = static_cast<uint64_t>(regions[i].length) * static_cast<uint64_t>(bytesPerAddress);
        writer.Add(regions[i].start * static_cast<uint32_t>(bytesPerAddress), job.images[i].Bytes(),
                   static_cast<size_t>(own));
    }
    std::string error;
    if (!WriteWholeFile(outPath, writer.Finish(), error)) return Fail(error);
    return kExitSuccess;
}
