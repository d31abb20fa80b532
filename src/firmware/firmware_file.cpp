// ParseFirmwareFile: probe, decode, check and map one firmware file.
#include "firmware/firmware_file.h"

#include <cstring>
#include <new>

#include "firmware/decoder_library.h"
#include "firmware/download_job.h"
#include "os/device_file.h"
#include "support/oc_hand.h"

namespace {

// Extra zero bytes behind the decoded text, as the decoding library's
// callers have always given it.
constexpr size_t kDecodeSlack = 1024;

}  // namespace

int32_t ParseFirmwareFile(const char* fileName, DownloadJob& job, FirmwareCheck* check) {
    FirmwareCheck unused;
    FirmwareCheck& result = check != nullptr ? *check : unused;
    result = FirmwareCheck{};
    auto fail = [&result](FirmwareFault fault) {
        result.fault = fault;
        return 0;
    };

    if (fileName == nullptr) return fail(FirmwareFault::CannotOpen);
    const size_t pathLength = std::strlen(fileName);
    if (pathLength >= sizeof job.firmwarePath) return fail(FirmwareFault::PathTooLong);

    // The probe only proves that the file exists and can be opened for
    // reading (shared with other readers and writers); nothing is read
    // through it. It stays open for the length of the check.
    OCHand_CloseHandle probe(os::InvalidHandle());
    probe.Reset(os::OpenDeviceFile(fileName, os::DeviceAccess::Read));
    if (probe.IsEmpty()) return fail(FirmwareFault::CannotOpen);

    const DecoderLibrary& decoder = TavikDecoder();
    if (!decoder.IsLoaded()) return fail(FirmwareFault::DecoderMissing);

    const int32_t size = decoder.GetDecodedSize(fileName);
    if (size <= 0) return fail(FirmwareFault::NotDecodable);

    OCHand_DeleteArray text;
    text.Reset(new (std::nothrow) char[static_cast<size_t>(size) + kDecodeSlack]());
    if (text.IsEmpty()) return fail(FirmwareFault::NoMemory);
    if (decoder.Decode(fileName, text.value) != size) return fail(FirmwareFault::DecodeMismatch);
    text.value[size] = '\0';

    if (ParseHexText(text.value, job, &result) != 1) return 0;

    // fileName may be the job's own firmwarePath.
    std::memmove(job.firmwarePath, fileName, pathLength + 1);
    job.state = JobFileChecked;
    return 1;
}
