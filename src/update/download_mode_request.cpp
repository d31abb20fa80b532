// The download-mode request in its two framings.
#include "update/download_mode_request.h"

#include "devman/command_report.h"
#include "os/device_file.h"
#include "support/oc_hand.h"
#include "support/oc_vect.h"
#include "update/waits.h"

namespace {

bool WriteOnce(const std::string& path, const void* bytes, uint32_t size) {
    OCHand_CloseHandle file{nullptr};
    file.Reset(os::OpenDeviceFile(path.c_str(), os::DeviceAccess::Write));
    if (file.IsEmpty()) return false;
    os::WriteDeviceFile(file.value, bytes, size, kRequestWriteTimeoutMs);
    return true;
}

}  // namespace

bool WriteDownloadModeRequest(const std::string& path, uint32_t reportLength) {
    if (reportLength == 0)
        return WriteOnce(path, kPipeDownloadModeRequest.data(), static_cast<uint32_t>(kPipeDownloadModeRequest.size()));
    // The request fills one whole report of the device's own length.
    OCVect<char> report;
    if (AssembleCommandReport(report, reportLength, CommandCode::DownloadMode, &kDownloadModeValue, 1) != 1)
        return false;
    return WriteOnce(path, report.data, report.count);
}
