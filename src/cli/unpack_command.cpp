// brimlo-cli unpack IN.tfw OUT.hex: the HEX text of a firmware file, decoded
// by the decoding library exactly as the tool decodes it.
#include <memory>
#include <string>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "firmware/firmware_file.h"

namespace {

struct UnpackOptions {
    std::string inPath;
    std::string outPath;
};

int RunUnpack(const UnpackOptions& options) {
    std::string text, error;
    FirmwareCheck check;
    if (!DecodeFirmwareFile(options.inPath.c_str(), text, check))
        return Fail(DescribeFirmwareFileRefusal(options.inPath, check));
    if (!WriteWholeFile(options.outPath, text, error)) return Fail(error);
    return kExitSuccess;
}

}  // namespace

void DefineUnpack(CommandSet& commands) {
    auto options = std::make_shared<UnpackOptions>();
    CLI::App* command = commands.Add("unpack", "Write the Intel HEX text of a firmware file", "IN.tfw OUT.hex", "",
                                     [options] { return RunUnpack(*options); });
    command->add_option("IN.tfw", options->inPath, "The firmware file")->required();
    command->add_option("OUT.hex", options->outPath, "The HEX text to write")->required();
}
