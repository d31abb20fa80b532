// brimlo-cli unpack IN.tfw OUT.hex: the HEX text of a firmware file, decoded
// by the decoding library exactly as the tool decodes it. IN "-" reads the
// firmware file from standard input: the library opens files by name only,
// so the bytes are copied into a temporary file of their own first. OUT "-"
// writes the text to standard output (stream_path.h).
#include <memory>
#include <string>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "decoder/tfw_container.h"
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

// Decodes and writes; `text` receives the decoded text. False with `error` set.
bool Unpack(const UnpackOptions& options, std::string& text, std::string& error) {
    StandardInputCopy copy;
    std::string path = options.inPath;
    if (IsStreamPath(options.inPath)) {
        if (!copy.Make(kMaxPipedFirmwareBytes, "standard-input.tfw", error)) return false;
        path = copy.Path();
    }
    FirmwareCheck check;
    if (!DecodeFirmwareFile(path.c_str(), text, check)) {
        error = DescribeFirmwareFileRefusal(ShownInputPath(options.inPath), check);
        return false;
    }
    return WriteOutputFile(options.outPath, text, error);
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
