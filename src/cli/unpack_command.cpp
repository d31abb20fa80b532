// brimlo-cli unpack IN.tfw OUT.hex: the HEX text of a firmware file, decoded
// by the decoding library exactly as the tool decodes it. IN "-" reads the
// firmware file from standard input, and its bytes are decoded as a file's
// are. OUT "-" writes the text to standard output (stream_path.h).
#include <memory>
#include <string>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "decoder/tfw_container.h"
#include "firmware/checked_firmware.h"
#include "firmware/firmware_file.h"
#include "json_result.h"
#include "stream_path.h"

namespace {

struct UnpackOptions {
    std::string inPath;
    std::string outPath;
    bool json = false;
};

// A .tfw holds its text compressed; a file larger than its largest text is
// no firmware file.
constexpr size_t kMaxPipedFirmwareBytes = tfw::kMaxTextSize;

// The decoded text of the file at `path`, or of the bytes on standard input
// for "-" (decoded as a file's bytes are: firmware/checked_firmware.h).
bool Decode(const std::string& path, std::string& text, std::string& error) {
    FirmwareCheck check;
    if (IsStreamPath(path)) {
        std::string bytes;
        if (!ReadInputFile(path, kMaxPipedFirmwareBytes, bytes, error)) return false;
        check.fault = DecodeFirmwareBytes(bytes, text);
    } else {
        DecodeFirmwareFile(path.c_str(), text, check);
    }
    if (check.fault == FirmwareFault::None) return true;
    error = DescribeFirmwareFileRefusal(ShownInputPath(path), check);
    return false;
}

// Decodes and writes; `text` receives the decoded text. False with `error` set.
bool Unpack(const UnpackOptions& options, std::string& text, std::string& error) {
    return Decode(options.inPath, text, error) && WriteOutputFile(options.outPath, text, error);
}

int RunUnpack(const UnpackOptions& options) {
    std::string text, error;
    const bool done = Unpack(options, text, error);
    if (!options.json) return done ? kExitSuccess : Fail(error);
    const nlohmann::json fields = {
        {"input", options.inPath},
        {"output", done ? nlohmann::json(options.outPath) : nlohmann::json()},
        {"textBytes", done ? nlohmann::json(text.size()) : nlohmann::json()},
    };
    return PrintJsonResult(fields, done ? "unpacked" : "failed", done ? kExitSuccess : kExitFailure, error);
}

}  // namespace

void DefineUnpack(CommandSet& commands) {
    auto options = std::make_shared<UnpackOptions>();
    CLI::App* command = commands.Add("unpack", "Write the Intel HEX text of a firmware file", "IN.tfw OUT.hex [--json]",
                                     "- names standard input for IN.tfw and standard output for OUT.hex.",
                                     [options] { return RunUnpack(*options); });
    command->add_option("IN.tfw", options->inPath, "The firmware file, or - for standard input")->required();
    command->add_option("OUT.hex", options->outPath, "The HEX text to write, or - for standard output")->required();
    AddJsonOption(command, options->json, "Print the result as one JSON object");
    commands.AddCheck(command, [options]() -> std::string {
        if (options->json && IsStreamPath(options->outPath)) return "--json cannot share standard output with OUT.hex -";
        return "";
    });
}
