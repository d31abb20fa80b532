// Building, writing and reading the bootloader's reports.
#include "firmware/boot_report.h"

#include "os/device_file.h"

uint32_t GetLittleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void PutLittleEndian32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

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

bool WriteBootReport(os::NativeHandle handle, const BootReport& report) {
    return os::WriteDeviceFile(handle, report.bytes, kBootReportSize, kBootIoTimeoutMs) == os::IoStatus::Done;
}

bool ReadBootReport(os::NativeHandle handle, BootReport& report) {
    uint32_t received = 0;
    return os::ReadDeviceFile(handle, report.bytes, kBootReportSize, received, kBootIoTimeoutMs) ==
               os::IoStatus::Done &&
           received == kBootReportSize;
}
