// brimlo-cli unpack IN.tfw OUT.hex: the HEX text of a firmware file, decoded
// by the decoding library exactly as the tool decodes it.
#include <memory>
#include <new>

#include "cli_support.h"
#include "commands.h"
#include "firmware/decoder_library.h"

namespace {
constexpr const char* kUsage = "unpack IN.tfw OUT.hex";
}

int RunUnpack(const Arguments& arguments) {
    if (arguments.size() != 2) return Usage(kUsage);
    const std::string& inPath = arguments[0];
    const std::string& outPath = arguments[1];

    const DecoderLibrary& decoder = TavikDecoder();
    if (!decoder.IsLoaded()) return Fail("the decoding library is not usable (" + decoder.Failure() + ")");

    const int32_t size = decoder.GetDecodedSize(inPath.c_str());
    if (size <= 0)
        return Fail(inPath + ": the decoding library does not accept the file (not a firmware file, cut short or damaged)");
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (text == nullptr) return Fail(inPath + ": not enough memory for the decoded text");
    if (decoder.Decode(inPath.c_str(), text.get()) != size)
        return Fail(inPath + ": the decoding library wrote another amount of text than it announced");

    std::string error;
    if (!WriteWholeFile(outPath, std::string_view(text.get(), static_cast<size_t>(size)), error)) return Fail(error);
    return kExitSuccess;
}
