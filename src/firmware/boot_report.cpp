// Building, writing and reading the bootloader's reports.
#include "firmware/boot_report.h"

#include "firmware/report_trace.h"
#include "os/device_file.h"

// Builds zero-filled requests and moves whole reports through a device handle. The read-back
// request starts from the command-only one, so the report id and every byte not set stay 0.
BootReport CommandRequest(BootCommand command) {
    BootReport report;
    report.bytes[kBootCommandOffset] = command;
    return report;
}

BootReport ReadBackRequest(uint32_t address, uint8_t count) {
    BootReport report = CommandRequest(BootCmdReadBack);
    PutLittleEndian32(&report.bytes[kBootAddressOffset], address);
    report.bytes[kBootCountOffset] = count;
    return report;
}

bool WriteBootReport(os::NativeHandle handle, const BootReport& report, uint32_t timeoutMs) {
    if (os::WriteDeviceFile(handle, report.bytes, kBootReportSize, timeoutMs) != os::IoStatus::Done) return false;
    TraceReport(ReportWay::Sent, report);
    return true;
}

bool ReadBootReport(os::NativeHandle handle, BootReport& report, uint32_t timeoutMs) {
    uint32_t received = 0;
    if (os::ReadDeviceFile(handle, report.bytes, kBootReportSize, received, timeoutMs) != os::IoStatus::Done ||
        received != kBootReportSize)
        return false;
    TraceReport(ReportWay::Received, report);
    return true;
}
