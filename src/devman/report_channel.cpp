// ReportChannel: the open, the time-limited overlapped write and the close.
#include "devman/report_channel.h"

#include <cstring>

#include "os/event.h"
#include "os/wait.h"

// Opens a device file and writes to it either synchronously or through an overlapped operation
// with a time limit. Open acquires file, event and io in that order and Close releases them in
// reverse. Whether io exists decides which way Write takes.
ReportChannel::ReportChannel() = default;

ReportChannel::~ReportChannel() { Close(); }

int32_t ReportChannel::Open(const char* newPath, os::DeviceAccess access, bool overlapped) {
    // This frees the stored path, so newPath must not point into this channel's own Path().
    Close();
    if (newPath == nullptr || newPath[0] == '\0') return 0;
    // Counts the ending zero, which lets Path return the data directly: 10 characters take 11
    // bytes.
    const size_t pathBytes = std::strlen(newPath) + 1;
    if (pathBytes > UINT32_MAX / 2) return 0;

    const os::NativeHandle opened = os::OpenDeviceFile(newPath, access);
    if (opened == nullptr) return 0;
    file.Reset(opened);
    if (overlapped) {
        const os::NativeHandle completion = os::CreateEventObject(false, false);
        if (completion == nullptr) {
            // The file is already held at this point and has to be released too.
            Close();
            return 0;
        }
        event.Reset(completion);
        io = std::make_unique<os::DeviceIo>(event.value);
    }
    path.Reserve(static_cast<uint32_t>(pathBytes));
    std::memcpy(path.data, newPath, pathBytes);
    path.count = static_cast<uint32_t>(pathBytes);
    writeTimeoutMs = kWriteTimeoutMs;
    return 1;
}

void ReportChannel::Close() {
    // The operation goes before the event and the file it uses.
    io.reset();
    event.Release();
    file.Release();
    path.FreeStorage();
    writeTimeoutMs = 0;
}

int32_t ReportChannel::Write(const void* buffer, uint32_t length, uint32_t& written) {
    written = 0;
    if (!IsOpen() || buffer == nullptr || length == 0) return 0;
    if (io == nullptr) {
        if (os::WriteDeviceFile(file.value, buffer, length, os::kWaitInfinite) != os::IoStatus::Done) return 0;
        written = length;
        return 1;
    }
    os::IoStatus status = io->StartWrite(file.value, buffer, length);
    // Only a pending write is waited for; a negative limit becomes 0 instead of a huge unsigned
    // wait.
    if (status == os::IoStatus::Pending)
        status = io->Wait(writeTimeoutMs > 0 ? static_cast<uint32_t>(writeTimeoutMs) : 0);
    if (status != os::IoStatus::Done) {
        // Also a write that ends in the moment of the cancel counts as not
        // done in time.
        io->Cancel();
        return 0;
    }
    // A short write also returns 1, so callers compare written with length, as SendCommand does.
    written = io->Transferred();
    return written != 0 ? 1 : 0;
}

const char* ReportChannel::Path() const { return path.count != 0 ? path.data : ""; }

bool ReportChannel::IsOpen() const { return !file.IsEmpty(); }
