// The installed virtual device host. Opens hold the lock, so a host that is
// being removed is never asked again once InstallVirtualDeviceHost returns.
#include "os/virtual_device_file.h"

#include <mutex>

namespace os {
namespace {

// Passes opens to the installed host and runs single operations on the files it gives. The host
// pointer is read and written only under one mutex. An operation goes from Start through Check
// until the status is no longer Pending, or to Cancel; a held file_ marks it as pending, and
// without one these calls return Failed.
std::mutex& HostLock() {
    static std::mutex lock;
    return lock;
}

VirtualDeviceHost* installedHost = nullptr;

}  // namespace

void InstallVirtualDeviceHost(VirtualDeviceHost* host) {
    std::lock_guard guard(HostLock());
    installedHost = host;
}

bool OpenVirtualDeviceFile(std::string_view path, DeviceAccess access, std::shared_ptr<VirtualDeviceFile>& file) {
    // Held while the host's Open runs, so Open must not call this function or
    // InstallVirtualDeviceHost: the mutex is not recursive.
    std::lock_guard guard(HostLock());
    file.reset();
    return installedHost != nullptr && installedHost->Open(path, access, file);
}

IoStatus VirtualOperation::Start(std::shared_ptr<VirtualDeviceFile> file, bool write, void* bytes, uint32_t size,
                                 uint32_t& transferred) {
    buffer_ = static_cast<unsigned char*>(bytes);
    id_ = write ? file->StartWrite(buffer_, size) : file->StartRead(size);
    if (id_ == 0) return IoStatus::Failed;
    file_ = std::move(file);
    // Looks once without waiting, so an operation that has already ended is reported by Start
    // itself.
    return Check(0, transferred);
}

IoStatus VirtualOperation::Check(uint32_t timeoutMs, uint32_t& transferred) {
    if (file_ == nullptr) return IoStatus::Failed;
    const IoStatus status = file_->Check(id_, timeoutMs, buffer_, transferred);
    // The file forgets an operation once its end is reported, so the number must not be used
    // again.
    if (status != IoStatus::Pending) file_.reset();
    return status;
}

WaitResult VirtualOperation::WaitAny(VirtualOperation* const* operations, uint32_t count, uint32_t timeoutMs) {
    if (count == 0 || count > kMaxWaitDeviceIo) return WaitResult::Failed();
    VirtualDeviceFile* files[kMaxWaitDeviceIo];
    uint64_t ids[kMaxWaitDeviceIo];
    for (uint32_t i = 0; i < count; ++i) {
        if (operations[i] == nullptr || operations[i]->file_ == nullptr) return WaitResult::Failed();
        files[i] = operations[i]->file_.get();
        ids[i] = operations[i]->id_;
    }
    return files[0]->WaitAny(files, ids, count, timeoutMs);
}

IoStatus VirtualOperation::Cancel() {
    if (file_ == nullptr) return IoStatus::Failed;
    file_->Cancel(id_);
    file_.reset();
    return IoStatus::Failed;
}

}  // namespace os
