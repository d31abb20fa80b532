// ReportPipe on Windows: a message-mode named pipe whose server end is the
// device; the host's OpenDeviceFile connects as its one client.
#include "report_pipe.h"

#include <random>

#include "os/win32/windows_headers.h"

namespace ostest {

// Creates the pipe's server end, which the object owns until its destructor closes it. Send writes
// one message per call, and Receive polls until bytes are waiting before it reads, since a read on
// this blocking pipe could otherwise outlast the time-out. The random number and process id keep
// parallel runs apart.
ReportPipe::ReportPipe() {
    std::random_device random;
    path_ = "\\\\.\\pipe\\brimlo-test-" + std::to_string(random()) + "-" + std::to_string(GetCurrentProcessId());
    device_ = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                               1, 4096, 4096, 0, nullptr);
}

ReportPipe::~ReportPipe() {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
}

bool ReportPipe::IsOpen() const { return device_ != INVALID_HANDLE_VALUE; }

bool ReportPipe::Send(const unsigned char* bytes, size_t size) {
    DWORD written = 0;
    return WriteFile(device_, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

size_t ReportPipe::Receive(unsigned char* buffer, size_t capacity, uint32_t timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(device_, nullptr, 0, nullptr, &available, nullptr)) return 0;
        if (available > 0) break;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms. A time-out of 0 still peeks once.
        if (GetTickCount() - start >= timeoutMs) return 0;
        Sleep(1);
    }
    DWORD count = 0;
    if (!ReadFile(device_, buffer, static_cast<DWORD>(capacity), &count, nullptr)) return 0;
    return count;
}

}  // namespace ostest
