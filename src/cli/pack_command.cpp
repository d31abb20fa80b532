// brimlo-cli pack IN.hex OUT.tfw: validates a HEX file as the tool will and
// packs it into a firmware file. Toolchains often end lines with LF alone,
// which the tool's parser reads as one long line, so every line is written
// with CR LF. Records that give one address two values are refused: which of
// them a controller would keep depends on their order, not on intent. "-"
// reads the text from standard input or writes the file to standard output
// (stream_path.h); --json prints the result as one object.
#include <optional>
#include <string>
#include <string_view>

#include "cli_support.h"
#include "command_line.h"
#include "commands.h"
#include "decoder/tfw_container.h"
#include "firmware/checked_firmware.h"
#include "firmware/download_job.h"
#include "firmware/hex_parser.h"
#include "json_result.h"
#include "stream_path.h"

namespace {

struct PackOptions {
    std::string inPath;
    std::string outPath;
    bool json = false;
};

// Copies `input` with every line ending (LF or CR LF, and the end of a last
// line without one) written as CR LF. Returns false with `badLine` set when
// a line holds a CR that does not end it: the tool would split it there.
bool ToCrLfLines(const std::string& input, std::string& output, uint32_t& badLine) {
    output.clear();
    output.reserve(input.size() + input.size() / 16);
    uint32_t lineNumber = 0;
    size_t start = 0;
    while (start < input.size()) {
        ++lineNumber;
        size_t end = input.find('\n', start);
        const size_t next = end == std::string::npos ? input.size() : end + 1;
        if (end == std::string::npos) end = input.size();
        if (end > start && input[end - 1] == '\r') --end;
        if (std::string_view(input).substr(start, end - start).find('\r') != std::string_view::npos) {
            badLine = lineNumber;
            return false;
        }
        output.append(input, start, end - start);
        output += "\r\n";
        start = next;
    }
    return true;
}

// What a pack came to: the sizes written, or what stopped it.
struct Packed {
    std::string error;
    size_t textBytes = 0;
    size_t fileBytes = 0;
};

Packed Pack(const PackOptions& options) {
    Packed packed;
    const std::string inName = ShownInputPath(options.inPath);
    std::string input;
    if (!ReadInputFile(options.inPath, tfw::kMaxTextSize, input, packed.error)) return packed;

    std::string text;
    uint32_t badLine = 0;
    if (!ToCrLfLines(input, text, badLine)) {
        packed.error = inName + ": line " + std::to_string(badLine) + ": carriage return inside the line";
        return packed;
    }

    // The tool reads the text up to its first NUL, as the parser here does.
    DownloadJob job;
    FirmwareCheck check;
    if (ParseHexText(text.c_str(), job, &check) != 1) {
        packed.error = inName + ": " + DescribeFirmwareCheck(check);
        return packed;
    }
    if (const std::optional<AddressConflict> conflict = FindAddressConflict(text.c_str())) {
        packed.error = inName + ": " + DescribeAddressConflict(*conflict);
        return packed;
    }

    std::vector<unsigned char> file;
    if (!tfw::EncodeTfw(text, file)) {
        packed.error = inName + ": the text is larger than a firmware file holds (" +
                       std::to_string(tfw::kMaxTextSize) + " bytes)";
        return packed;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    if (!WriteOutputFile(options.outPath, bytes, packed.error)) return packed;
    packed.textBytes = text.size();
    packed.fileBytes = file.size();
    return packed;
}

int RunPack(const PackOptions& options) {
    const Packed packed = Pack(options);
    if (!options.json) return packed.error.empty() ? kExitSuccess : Fail(packed.error);
    const bool done = packed.error.empty();
    const nlohmann::json fields = {
        {"input", options.inPath},
        {"output", done ? nlohmann::json(options.outPath) : nlohmann::json()},
        {"textBytes", done ? nlohmann::json(packed.textBytes) : nlohmann::json()},
        {"fileBytes", done ? nlohmann::json(packed.fileBytes) : nlohmann::json()},
    };
    return PrintJsonResult(fields, done ? "packed" : "failed", done ? kExitSuccess : kExitFailure, packed.error);
}

}  // namespace

void DefinePack(CommandSet& commands) {
    auto options = std::make_shared<PackOptions>();
    CLI::App* command = commands.Add("pack", "Make a firmware file (.tfw) from Intel HEX text", "IN.hex OUT.tfw [--json]",
                                     "The text is checked as the tool checks it before it is packed; every line "
                                     "is written with CR LF. - names standard input for IN.hex and standard output for OUT.tfw.",
                                     [options] { return RunPack(*options); });
    command->add_option("IN.hex", options->inPath, "The Intel HEX text, or - for standard input")->required();
    command->add_option("OUT.tfw", options->outPath, "The firmware file to write, or - for standard output")
        ->required();
    AddJsonOption(command, options->json, "Print the result as one JSON object");
    commands.AddCheck(command, [options]() -> std::string {
        if (options->json && IsStreamPath(options->outPath)) return "--json cannot share standard output with OUT.tfw -";
        return "";
    });
}
