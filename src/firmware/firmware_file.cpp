// ParseFirmwareFile: probe, decode, check and map one firmware file; the
// decode alone for a front end that shows the text; the refusal in words.
#include "firmware/firmware_file.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <fstream>
#include <new>

#include "firmware/decoder_library.h"
#include "firmware/download_job.h"
#include "support/oc_hand.h"

namespace {

// Extra zero bytes behind the decoded text, as the decoding library's
// callers have always given it.
constexpr size_t kDecodeSlack = 1024;

// Probes and decodes the file into `text` (`size` bytes, then zeros). The
// probe only proves that the file exists and can be opened for reading;
// nothing is read through it. It stays open for the length of the decode.
FirmwareFault DecodeInto(const char* fileName, OCHand_DeleteArray& text, int32_t& size) {
    if (fileName == nullptr) return FirmwareFault::CannotOpen;
    const std::ifstream probe(fileName, std::ios::binary);
    if (!probe) {
        std::error_code ignored;
        return std::filesystem::exists(fileName, ignored) ? FirmwareFault::CannotOpen : FirmwareFault::Missing;
    }

    const DecoderLibrary& decoder = TavikDecoder();
    if (!decoder.IsLoaded()) return FirmwareFault::DecoderMissing;

    size = decoder.GetDecodedSize(fileName);
    if (size <= 0) return FirmwareFault::NotDecodable;

    text.Reset(new (std::nothrow) char[static_cast<size_t>(size) + kDecodeSlack]());
    if (text.IsEmpty()) return FirmwareFault::NoMemory;
    if (decoder.Decode(fileName, text.value) != size) return FirmwareFault::DecodeMismatch;
    text.value[size] = '\0';
    return FirmwareFault::None;
}

}  // namespace

bool DecodeFirmwareFile(const char* fileName, std::string& text, FirmwareCheck& check) {
    text.clear();
    check = FirmwareCheck{};
    OCHand_DeleteArray buffer;
    int32_t size = 0;
    const FirmwareFault fault = DecodeInto(fileName, buffer, size);
    if (fault != FirmwareFault::None) {
        check.fault = fault;
        return false;
    }
    text.assign(buffer.value, static_cast<size_t>(size));
    return true;
}

int32_t ParseFirmwareFile(const char* fileName, DownloadJob& job, FirmwareCheck* check) {
    FirmwareCheck unused;
    FirmwareCheck& result = check != nullptr ? *check : unused;
    result = FirmwareCheck{};

    if (fileName == nullptr) {
        result.fault = FirmwareFault::CannotOpen;
        return 0;
    }
    const size_t pathLength = std::strlen(fileName);
    if (pathLength >= sizeof job.firmwarePath) {
        result.fault = FirmwareFault::PathTooLong;
        return 0;
    }
    OCHand_DeleteArray text;
    int32_t size = 0;
    result.fault = DecodeInto(fileName, text, size);
    if (result.fault != FirmwareFault::None) return 0;

    if (ParseHexText(text.value, job, &result) != 1) return 0;

    // fileName may be the job's own firmwarePath.
    std::memmove(job.firmwarePath, fileName, pathLength + 1);
    job.state = JobFileChecked;
    return 1;
}

std::string DescribeFirmwareFileRefusal(const std::string& path, const FirmwareCheck& check) {
    std::string reason = DescribeFirmwareCheck(check);
    switch (check.fault) {
        case FirmwareFault::DecoderMissing:
            reason += " (" + TavikDecoder().Failure() + ")";
            break;
        case FirmwareFault::LineTooLong:
        case FirmwareFault::NotARecord:
        case FirmwareFault::RecordTooShort:
        case FirmwareFault::ChecksumMismatch:
        case FirmwareFault::NoEndOfFile:
            // The decoded text of a firmware file is not the user's to
            // mend: the file itself is damaged.
            reason = "the file is damaged: " + reason;
            break;
        default:
            break;
    }
    return path + ": " + reason;
}

bool FirmwareFilePassesCheck(const char* fileName, FirmwareCheck& check) {
    // A job without regions: the validation pass; it holds no handle.
    DownloadJob job;
    return ParseFirmwareFile(fileName, job, &check) == 1;
}
