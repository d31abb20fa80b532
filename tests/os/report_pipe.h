// A local channel that stands in for a device in the device-file tests: a
// FIFO on Linux, a message-mode named pipe on Windows. The test opens Path()
// with os::OpenDeviceFile, for reading or for writing, and plays the device
// with Send and Receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ostest {

class ReportPipe {
public:
    ReportPipe();
    ~ReportPipe();
    ReportPipe(const ReportPipe&) = delete;
    ReportPipe& operator=(const ReportPipe&) = delete;

    bool IsOpen() const;
    const std::string& Path() const { return path_; }

    // Device to host: one report for the host's next read.
    bool Send(const unsigned char* bytes, size_t size);

    // Host to device: the bytes of the host's next write, waiting up to
    // `timeoutMs`. Returns their count, 0 when none came in time.
    size_t Receive(unsigned char* buffer, size_t capacity, uint32_t timeoutMs);

private:
    std::string path_;
    std::string folder_;  // Linux: the FIFO's temporary folder
    void* device_;        // the device's end
};

}  // namespace ostest
