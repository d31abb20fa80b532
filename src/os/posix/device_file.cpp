// Device files on Linux: hidraw nodes (or any node or FIFO that carries
// whole reports), and the files of an installed virtual device host.
//
// Linux has no overlapped I/O. Reads are built on readiness: every node is
// opened non-blocking, a read is tried when it starts and tried again
// whenever Test or Wait looks at it (Wait sleeps in poll() until the node is
// ready or the time is up); a pending read has taken nothing from the
// kernel, so cancelling it loses no report. A hidraw write blocks until the
// device took the report whatever the flags, so writes on a node go to the
// file's writer threads (os/posix/node_writers.h), which keep a second
// report queued in the kernel, in order; Test and Wait look at the write's
// end through its eventfd.
//
// A hidraw node of a device without numbered reports returns its input
// reports without a report-id byte; reads put a 0 in front, so that a read
// returns the same bytes as on Windows. Writes need no change: hidraw takes
// the report-id byte first, 0 for such devices.
#include "os/device_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "os/event.h"
#include "os/hid_identity.h"
#include "os/hid_report_descriptor.h"
#include "os/last_error.h"
#include "os/posix/hidraw_catalog.h"
#include "os/posix/node_writers.h"
#include "os/posix/object.h"
#include "os/posix/sysfs.h"
#include "os/virtual_device_file.h"
#include "os/wait.h"

namespace os::posix {
namespace {

class DeviceFileObject final : public Object {
public:
    DeviceFileObject(DeviceAccess openedFor, int descriptor, bool prefix)
        : Object(ObjectKind::DeviceFile), access(openedFor), fd(descriptor), prefixReportId(prefix) {
        if (access == DeviceAccess::Write) writers = std::make_unique<NodeWriters>(fd);
    }
    DeviceFileObject(DeviceAccess openedFor, std::shared_ptr<VirtualDeviceFile> file)
        : Object(ObjectKind::DeviceFile), access(openedFor), virtualFile(std::move(file)) {}
    ~DeviceFileObject() override {
        // The writers end before the descriptor they write to is closed.
        writers.reset();
        if (fd >= 0) close(fd);
    }

    const DeviceAccess access;
    const int fd = -1;                  // -1 for a virtual file
    const bool prefixReportId = false;  // reads get a 0 report id in front
    const std::shared_ptr<VirtualDeviceFile> virtualFile;
    std::unique_ptr<NodeWriters> writers;  // a node opened for writing
};

// Whether reads from this node need a report id put in front. A file that is
// not a hidraw node (no report descriptor) carries whole reports.
bool NeedsReportIdPrefix(int fd) {
    std::vector<uint8_t> descriptor;
    return ReadHidrawDescriptor(fd, descriptor) && !DeclaresReportIds(descriptor.data(), descriptor.size());
}

// True for a character device (a hidraw node) and for a FIFO, which carries
// whole reports as a node does and stands in for one in tests. Anything else
// (a regular file, a folder) is refused with ENODEV.
bool IsDeviceNode(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        SetLastPlatformError("fstat", errno);
        return false;
    }
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) return true;
    SetLastPlatformError("open", ENODEV);
    return false;
}

// One try of a read on a node. Pending when the node has no report yet.
IoStatus TryRead(const DeviceFileObject& file, void* bytes, uint32_t size, uint32_t& transferred) {
    auto* buffer = static_cast<unsigned char*>(bytes);
    const bool prefix = file.prefixReportId;
    if (prefix && size == 0) return IoStatus::Failed;
    for (;;) {
        const ssize_t count = ::read(file.fd, buffer + (prefix ? 1 : 0), size - (prefix ? 1 : 0));
        if (count > 0) {
            if (prefix) buffer[0] = 0;
            transferred = static_cast<uint32_t>(count) + (prefix ? 1u : 0u);
            return IoStatus::Done;
        }
        if (count == 0) {
            // A read at the end of the file: nothing more will come.
            SetLastPlatformError("read", EPIPE);
            return IoStatus::Failed;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::Pending;
        SetLastPlatformError("read", errno);
        return IoStatus::Failed;
    }
}

// Sleeps until the descriptor is ready for `events` or the deadline has
// passed (`forever`: no deadline).
void AwaitDescriptor(int fd, short events, std::chrono::steady_clock::time_point deadline, bool forever) {
    pollfd entry{fd, events, 0};
    int timeout = -1;
    if (!forever) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        // Rounded up, so that the wait never ends before the deadline.
        timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    poll(&entry, 1, timeout);
}

}  // namespace
}  // namespace os::posix

namespace os {

using posix::DeviceFileObject;

NativeHandle OpenDeviceFile(const char* path, DeviceAccess access) {
    if (path == nullptr) {
        SetLastPlatformError("open", EINVAL);
        return nullptr;
    }
    std::shared_ptr<VirtualDeviceFile> virtualFile;
    if (OpenVirtualDeviceFile(path, access, virtualFile)) {
        if (virtualFile == nullptr) {
            SetLastPlatformError("open", ENODEV);
            return nullptr;
        }
        return posix::Register(new DeviceFileObject(access, std::move(virtualFile)));
    }
    // Opening for neither still needs a descriptor that takes ioctls.
    const int mode = access == DeviceAccess::Write ? O_WRONLY : O_RDONLY;
    // The device itself, never a link and never an ordinary file: no path can
    // make an update write into a file, or take a file's bytes for replies.
    posix::ScopedFd fd(open(path, mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (fd.get() < 0) {
        SetLastPlatformError("open", errno);
        return nullptr;
    }
    if (!posix::IsDeviceNode(fd.get())) return nullptr;
    const bool prefix = posix::NeedsReportIdPrefix(fd.get());
    return posix::Register(new DeviceFileObject(access, fd.release(), prefix));
}

std::shared_ptr<VirtualDeviceFile> VirtualFileOf(NativeHandle file) {
    auto object = posix::AcquireAs<DeviceFileObject>(file, posix::ObjectKind::DeviceFile);
    return object ? object->virtualFile : nullptr;
}

intptr_t NativeDeviceOfFile(NativeHandle file) {
    auto object = posix::AcquireAs<DeviceFileObject>(file, posix::ObjectKind::DeviceFile);
    return object && object->fd >= 0 ? object->fd : -1;
}

struct DeviceIo::State {
    NativeHandle event = nullptr;
    IoStatus status = IoStatus::Failed;  // of the last operation; Failed before the first
    uint32_t transferred = 0;
    // While an operation on a node is pending: its file and what it does.
    DeviceFileObject* file = nullptr;  // holds a reference
    bool write = false;
    void* bytes = nullptr;
    uint32_t size = 0;
    std::shared_ptr<posix::NodeWrite> nodeWrite;  // a write on a node, with the file's writers
    VirtualOperation virtualOperation;
    bool onVirtualFile = false;

    IoStatus Start(NativeHandle handle, bool isWrite, void* data, uint32_t count);
    IoStatus Look(uint32_t timeoutMs);
    IoStatus LookAtNodeWrite(uint32_t timeoutMs);
    void EndNodeWrite();
    void End(IoStatus result);
};

IoStatus DeviceIo::State::Start(NativeHandle handle, bool isWrite, void* data, uint32_t count) {
    // An operation that has ended but was not looked at yet frees the object.
    if (Look(0) == IoStatus::Pending) return IoStatus::Failed;
    auto object = posix::AcquireAs<DeviceFileObject>(handle, posix::ObjectKind::DeviceFile);
    if (!object) {
        SetLastPlatformError(isWrite ? "write" : "read", EBADF);
        status = IoStatus::Failed;
        return status;
    }
    if (object->access != (isWrite ? DeviceAccess::Write : DeviceAccess::Read)) {
        SetLastPlatformError(isWrite ? "write" : "read", EBADF);
        status = IoStatus::Failed;
        return status;
    }
    if (event != nullptr) ResetEventObject(event);
    transferred = 0;
    status = IoStatus::Pending;
    onVirtualFile = object->virtualFile != nullptr;
    if (onVirtualFile) {
        const IoStatus result = virtualOperation.Start(object->virtualFile, isWrite, data, count, transferred);
        if (result != IoStatus::Pending) End(result);
        return status;
    }
    write = isWrite;
    bytes = data;
    size = count;
    if (write) {
        nodeWrite = object->writers->Start(data, count);
        if (nodeWrite == nullptr) {
            End(IoStatus::Failed);
            return status;
        }
    }
    file = object.get();
    file->AddReference();
    return Look(0);
}

IoStatus DeviceIo::State::LookAtNodeWrite(uint32_t timeoutMs) {
    const bool forever = timeoutMs == kWaitInfinite;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    for (;;) {
        const IoStatus result = nodeWrite->status.load();
        if (result != IoStatus::Pending) {
            EndNodeWrite();
            return status;
        }
        if (!forever && std::chrono::steady_clock::now() >= deadline) return status;
        posix::AwaitDescriptor(nodeWrite->ended.get(), POLLIN, deadline, forever);
    }
}

void DeviceIo::State::EndNodeWrite() {
    const IoStatus result = nodeWrite->status.load();
    transferred = nodeWrite->transferred;
    if (result == IoStatus::Failed) SetLastPlatformError("write", nodeWrite->error);
    nodeWrite.reset();
    End(result);
}

IoStatus DeviceIo::State::Look(uint32_t timeoutMs) {
    if (status != IoStatus::Pending) return status;
    if (onVirtualFile) {
        const IoStatus result = virtualOperation.Check(timeoutMs, transferred);
        if (result != IoStatus::Pending) End(result);
        return status;
    }
    if (nodeWrite != nullptr) return LookAtNodeWrite(timeoutMs);
    const bool forever = timeoutMs == kWaitInfinite;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    for (;;) {
        const IoStatus result = posix::TryRead(*file, bytes, size, transferred);
        if (result != IoStatus::Pending) {
            End(result);
            return status;
        }
        if (!forever && std::chrono::steady_clock::now() >= deadline) return status;
        posix::AwaitDescriptor(file->fd, POLLIN, deadline, forever);
    }
}

void DeviceIo::State::End(IoStatus result) {
    status = result;
    if (file != nullptr) {
        file->DropReference();
        file = nullptr;
    }
    if (event != nullptr) SetEventObject(event);
}

DeviceIo::DeviceIo(NativeHandle event) : state_(std::make_unique<State>()) { state_->event = event; }

DeviceIo::~DeviceIo() { Cancel(); }

IoStatus DeviceIo::StartWrite(NativeHandle file, const void* data, uint32_t size) {
    // The bytes are only read.
    return state_->Start(file, true, const_cast<void*>(data), size);
}

IoStatus DeviceIo::StartRead(NativeHandle file, void* buffer, uint32_t size) {
    return state_->Start(file, false, buffer, size);
}

IoStatus DeviceIo::Test() { return state_->Look(0); }

IoStatus DeviceIo::Wait(uint32_t timeoutMs) { return state_->Look(timeoutMs); }

IoStatus DeviceIo::Cancel() {
    if (state_->Look(0) != IoStatus::Pending) return state_->status;
    // A node's write is withdrawn from its writers, or waited for when it
    // is already with the kernel. Otherwise nothing has been carried yet: a
    // node's read is simply not tried again, a virtual file's operation is
    // dropped by the file.
    if (state_->nodeWrite != nullptr) {
        state_->file->writers->Cancel(state_->nodeWrite);
        state_->EndNodeWrite();
        return state_->status;
    }
    if (state_->onVirtualFile) state_->virtualOperation.Cancel();
    state_->End(IoStatus::Failed);
    return state_->status;
}

uint32_t DeviceIo::Transferred() const { return state_->status == IoStatus::Done ? state_->transferred : 0; }

bool DeviceWritesQueue() { return true; }

VirtualOperation* DeviceIo::OnVirtualFile() { return state_->onVirtualFile ? &state_->virtualOperation : nullptr; }

void DeviceIo::AwaitSystemFiles(DeviceIo* const* operations, uint32_t count, uint32_t timeoutMs) {
    pollfd entries[kMaxWaitDeviceIo];
    count = std::min(count, kMaxWaitDeviceIo);
    for (uint32_t i = 0; i < count; ++i) {
        // Pending on a node: its file is held until the operation ends.
        const State& state = *operations[i]->state_;
        entries[i] = state.nodeWrite != nullptr ? pollfd{state.nodeWrite->ended.get(), POLLIN, 0}
                                                : pollfd{state.file->fd, POLLIN, 0};
    }
    poll(entries, count, timeoutMs == kWaitInfinite ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX)));
}

}  // namespace os
