// brimlo-cli pack IN.hex OUT.tfw: validates a HEX file as the tool will and
// packs it into a firmware file. Toolchains often end lines with LF alone,
// which the tool's parser reads as one long line, so every line is written
// with CR LF. Records that give one address two values are refused: which of
// them a controller would keep depends on their order, not on intent.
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

namespace {

struct PackOptions {
    std::string inPath;
    std::string outPath;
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

int RunPack(const PackOptions& options) {
    const std::string& inPath = options.inPath;
    const std::string& outPath = options.outPath;

    std::string input;
    std::string error;
    if (!ReadWholeFile(inPath, tfw::kMaxTextSize, input, error)) return Fail(error);

    std::string text;
    uint32_t badLine = 0;
    if (!ToCrLfLines(input, text, badLine))
        return Fail(inPath + ": line " + std::to_string(badLine) + ": carriage return inside the line");

    // The tool reads the text up to its first NUL, as the parser here does.
    DownloadJob job;
    FirmwareCheck check;
    if (ParseHexText(text.c_str(), job, &check) != 1) return Fail(inPath + ": " + DescribeFirmwareCheck(check));
    if (const std::optional<AddressConflict> conflict = FindAddressConflict(text.c_str()))
        return Fail(inPath + ": " + DescribeAddressConflict(*conflict));

    std::vector<unsigned char> file;
    if (!tfw::EncodeTfw(text, file))
        return Fail(inPath + ": the text is larger than a firmware file holds (" + std::to_string(tfw::kMaxTextSize) +
                    " bytes)");
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    if (!WriteWholeFile(outPath, bytes, error)) return Fail(error);
    return kExitSuccess;
}

}  // namespace

void DefinePack(CommandSet& commands) {
    auto options = std::make_shared<PackOptions>();
    CLI::App* command = commands.Add("pack", "Make a firmware file (.tfw) from Intel HEX text", "IN.hex OUT.tfw",
                                     "The text is checked as the tool checks it before it is packed; every line "
                                     "is written with CR LF.",
                                     [options] { return RunPack(*options); });
    command->add_option("IN.hex", options->inPath, "The Intel HEX text")->required();
    command->add_option("OUT.tfw", options->outPath, "The firmware file to write")->required();
}
