// ReportPipe on Linux: a FIFO in a temporary folder. The device's end is
// opened for reading and writing, so the FIFO never lacks a reader or a
// writer whichever way the host opens it.
#include "report_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace ostest {
namespace {
int Fd(void* device) { return static_cast<int>(reinterpret_cast<intptr_t>(device)); }
}  // namespace

ReportPipe::ReportPipe() : device_(reinterpret_cast<void*>(intptr_t{-1})) {
    char folder[] = "/tmp/brimlo-pipe-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    path_ = folder_ + "/device";
    if (mkfifo(path_.c_str(), 0600) != 0) return;
    device_ = reinterpret_cast<void*>(intptr_t{open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)});
}

ReportPipe::~ReportPipe() {
    if (Fd(device_) >= 0) close(Fd(device_));
    if (!path_.empty()) unlink(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
}

bool ReportPipe::IsOpen() const { return Fd(device_) >= 0; }

bool ReportPipe::Send(const unsigned char* bytes, size_t size) {
    return write(Fd(device_), bytes, size) == static_cast<ssize_t>(size);
}

size_t ReportPipe::Receive(unsigned char* buffer, size_t capacity, uint32_t timeoutMs) {
    pollfd entry{Fd(device_), POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(timeoutMs)) != 1) return 0;
    const ssize_t count = read(Fd(device_), buffer, capacity);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

}  // namespace ostest
